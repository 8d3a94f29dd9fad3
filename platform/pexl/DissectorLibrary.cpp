#include "DissectorLibrary.h"

#include <epan/epan.h>
#include <epan/epan_dissect.h>
#include <epan/frame_data.h>
#include <epan/packet.h>
#include <epan/prefs.h>
#include <epan/proto.h>
#include <epan/tvbuff.h>
#include <wiretap/wtap.h>
#include <wsutil/filesystem.h>
#include <wsutil/privileges.h>
#include <wsutil/wslog.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pexl {
namespace {

// The library keeps the user's preferences, profiles and tables under its personal folder. It
// is given one that is not there and that no one can make (the process's own folder in /proc
// takes no new entry), so that nothing a user set changes what a message decodes to: each of
// its files is missing, which the library takes as no setting. The folder is set in the
// library itself: the process's environment, which other threads read, is not touched.
constexpr const char kNoProfileFolder[] = "/proc/self/pexl-no-profile";

void discardLog(const char*, enum ws_log_level, struct timespec, const char*, long, const char*, const char*, va_list,
                void*)
{
}

std::string ownPath()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<const void*>(&ownPath), &info) && info.dli_fname)
        return info.dli_fname;
    return "libpexl.so";
}

// Each message is decoded on its own: segments of earlier messages are never joined to it.
constexpr const char* kPreferences[] = {"lapdm.reassemble:FALSE"};

const nstime_t* noFrameTime(struct packet_provider_data*, guint32)
{
    return nullptr;
}

// The dissector of the record being dissected (one record at a time).
dissector_handle_t recordDissector = nullptr;

// What the library hands each record of our encapsulation to: the record is the bytes the
// dissector chosen for it reads, and that dissector puts its fields at the top of the tree.
// The library builds the fields of its frame layer only into a visible tree (or for a filter
// that names them): the tree is made visible here, after that layer, so that it builds none.
int dissectRecord(tvbuff_t* tvb, packet_info* pinfo, proto_tree* tree, void*)
{
    proto_tree_set_visible(tree, TRUE);
    return call_dissector_with_data(recordDissector, tvb, pinfo, tree, nullptr);
}

struct Library {
    epan_t* session = nullptr;
    epan_dissect_t dissection{};
    bool dissectionReady = false;
    guint32 frameNumber = 0;
    guint32 encapsulation = 0;   // of the records dissectRecord reads
    std::vector<std::pair<std::string, dissector_handle_t>> dissectors;   // looked up so far
    std::vector<std::uint8_t> record;   // a prefix and its message in one piece

    // The dissector registered as `name`, looked up once; null for none.
    dissector_handle_t dissector(std::string_view name)
    {
        const auto known = std::find_if(dissectors.begin(), dissectors.end(), [&](const auto& d) { return d.first == name; });
        if (known != dissectors.end())
            return known->second;
        std::string key(name);
        dissector_handle_t handle = find_dissector(key.c_str());
        dissectors.emplace_back(std::move(key), handle);
        return handle;
    }
};

std::optional<Library>& library()
{
    static std::optional<Library> instance;
    return instance;
}

Library* start()
{
    static bool tried = false;
    if (tried)
        return library() ? &*library() : nullptr;
    tried = true;

    ws_log_init_with_writer("pexl", discardLog, nullptr);
    ws_log_set_level(LOG_LEVEL_NONE);
    init_process_policies();
    const std::string self = ownPath();
    if (char* error = configuration_init(self.c_str(), nullptr)) {
        g_free(error);
    }
    set_persconffile_dir(kNoProfileFolder);
    set_persdatafile_dir(kNoProfileFolder);
    wtap_init(FALSE);
    if (!epan_init(nullptr, nullptr, FALSE))
        return nullptr;
    epan_load_settings();
    for (const char* preference : kPreferences) {
        std::string setting(preference);
        char* error = nullptr;
        prefs_set_pref(setting.data(), &error);
        g_free(error);
    }
    prefs_apply_all();

    static const packet_provider_funcs funcs = {noFrameTime, nullptr, nullptr, nullptr};
    Library& lib = library().emplace();
    lib.session = epan_new(nullptr, &funcs);
    lib.encapsulation = static_cast<guint32>(wtap_register_encap_type("Message of libpexl", "pexl_message"));
    dissector_add_uint("wtap_encap", lib.encapsulation, create_dissector_handle(dissectRecord, -1));
    return &lib;
}

// Walks the children of `node`, giving each shown field an id in walk order.
class TreeWalk {
public:
    TreeWalk(FieldSink& sink, tvbuff_t* top, std::int32_t skip, std::int32_t messageLength)
        : sink_(sink), top_(top), skip_(skip), messageLength_(messageLength)
    {
    }

    void top(proto_node* root)
    {
        for (proto_node* node = root ? root->first_child : nullptr; node && going_; node = node->next)
            if (!isFrameLayer(node))
                visit(node, 0);
    }

private:
    // The library's frame layer, should the library build it into the tree after all (the
    // tree is made visible only at the message's own dissector): no field of the message.
    static bool isFrameLayer(proto_node* node)
    {
        const field_info* fi = PNODE_FINFO(node);
        return fi && fi->hfinfo && fi->hfinfo->abbrev && std::strcmp(fi->hfinfo->abbrev, "frame") == 0;
    }

    void visit(proto_node* node, std::int32_t parentId)
    {
        field_info* fi = PNODE_FINFO(node);
        if (!fi || proto_item_is_hidden(node))
            return;
        char buffer[ITEM_LABEL_LENGTH];
        DissectedField field;
        if (fi->rep) {
            field.label = fi->rep->representation;
        } else {
            buffer[0] = 0;
            proto_item_fill_label(fi, buffer);
            field.label = buffer;
        }
        field.generated = proto_item_is_generated(node);
        field.id = ++lastId_;
        field.parentId = parentId;
        if (fi->ds_tvb == top_ && fi->length > 0) {
            // Keep the part of the field that lies inside the message.
            const std::int32_t begin = std::max(fi->start - skip_, 0);
            const std::int32_t end = std::min(fi->start + fi->length - skip_, messageLength_);
            if (end > begin) {
                field.offset = begin;
                field.length = end - begin;
            }
        }
        if (!sink_.field(field)) {
            going_ = false;
            return;
        }
        const std::int32_t id = field.id;
        for (proto_node* child = node->first_child; child && going_; child = child->next)
            visit(child, id);
    }

    FieldSink& sink_;
    tvbuff_t* top_;
    std::int32_t skip_;
    std::int32_t messageLength_;
    std::int32_t lastId_ = 0;
    bool going_ = true;
};

} // namespace

bool startDissectorLibrary()
{
    return start() != nullptr;
}

bool dissect(std::string_view dissector, std::span<const std::uint8_t> prefix, std::span<const std::uint8_t> message,
             FieldSink& sink)
{
    Library* lib = start();
    dissector_handle_t handle = lib ? lib->dissector(dissector) : nullptr;
    if (!handle)
        return false;

    // The record is the message itself, or the prefix and the message in one piece.
    std::span<const std::uint8_t> record = message;
    if (!prefix.empty()) {
        lib->record.assign(prefix.begin(), prefix.end());
        lib->record.insert(lib->record.end(), message.begin(), message.end());
        record = lib->record;
    }
    static const std::uint8_t none = 0;   // where an empty record points
    const auto size = static_cast<guint32>(record.size());

    wtap_rec rec;
    wtap_rec_init(&rec);
    rec.rec_type = REC_TYPE_PACKET;
    rec.presence_flags = 0;
    rec.rec_header.packet_header.caplen = size;
    rec.rec_header.packet_header.len = size;
    rec.rec_header.packet_header.pkt_encap = static_cast<int>(lib->encapsulation);

    frame_data frame;
    frame_data_init(&frame, ++lib->frameNumber, &rec, 0, 0);
    nstime_t elapsed = NSTIME_INIT_ZERO;
    const frame_data* reference = nullptr;
    frame_data_set_before_dissect(&frame, &elapsed, &reference, nullptr);

    if (!lib->dissectionReady) {
        epan_dissect_init(&lib->dissection, lib->session, TRUE, FALSE);
        lib->dissectionReady = true;
    }
    epan_dissect_t* edt = &lib->dissection;
    // Hidden until the record reaches its dissector (dissectRecord).
    proto_tree_set_visible(edt->tree, FALSE);
    recordDissector = handle;
    tvbuff_t* tvb = tvb_new_real_data(record.empty() ? &none : record.data(), size, static_cast<gint>(size));
    epan_dissect_run(edt, WTAP_FILE_TYPE_SUBTYPE_UNKNOWN, &rec, tvb, &frame, nullptr);
    recordDissector = nullptr;

    TreeWalk walk(sink, edt->tvb, static_cast<std::int32_t>(prefix.size()), static_cast<std::int32_t>(message.size()));
    walk.top(edt->tree);

    epan_dissect_reset(edt);
    frame_data_destroy(&frame);
    wtap_rec_cleanup(&rec);
    return true;
}

const char* dissectorLibraryVersion()
{
    return epan_get_version();
}

} // namespace pexl
