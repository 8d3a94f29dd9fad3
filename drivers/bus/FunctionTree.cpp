// The function tree of the composite configuration: one node per interface, grouped into
// functions by interface association, audio header, CDC union and WHCM union descriptors;
// terminal-adapter interfaces expanded into one node per link and mode entry; and the
// configuration descriptor each child sees, made of its own interfaces.
//
// Every descriptor read goes through the library's bounded walks over the normalised copy of the
// configuration, and reads only bytes inside the descriptor's own bLength.
#include "bus/BusDriver.h"

#include "usblib/CountedString.h"
#include "usblib/Descriptors.h"
#include "usblib/Memory.h"

namespace {

// More nodes than any real composite device has: a device that claims more (a terminal adapter
// naming many data interfaces with many settings, say) is refused rather than allowed to fill
// the pool.
const ULONG kMaxNodes = 1024;

struct Build {
    BusExtension* Bus;
    ConfigurationNode* Configuration;
    PUSB_CONFIGURATION_DESCRIPTOR Descriptor;
    FunctionNode* Root;
    ULONG Nodes;
};

PUSB_INTERFACE_DESCRIPTOR firstSetting(const InterfaceNode* i)
{
    if (!i || IsListEmpty(&i->Settings))
        return NULL;
    return CONTAINING_RECORD(i->Settings.Flink, SettingNode, Links)->Descriptor;
}

InterfaceNode* interfaceByNumber(ConfigurationNode* c, ULONG number)
{
    for (PLIST_ENTRY e = c->Interfaces.Flink; e != &c->Interfaces; e = e->Flink) {
        InterfaceNode* i = CONTAINING_RECORD(e, InterfaceNode, Links);
        if (i->InterfaceNumber == number)
            return i;
    }
    return NULL;
}

FunctionNode* allocateNode(Build& b, InterfaceNode* ifc, PNTSTATUS status)
{
    if (b.Nodes >= kMaxNodes) {
        *status = STATUS_INSUFFICIENT_RESOURCES;
        return NULL;
    }
    auto* n = static_cast<FunctionNode*>(VexaUSB_AllocateZeroedPool(status, sizeof(FunctionNode), VEXA_USB_TAG_ZEROED));
    if (!n)
        return NULL;
    ++b.Nodes;
    n->Interface = ifc;
    n->Parent = b.Root;
    n->AllNext = n->AllPrev = n;
    n->SiblingNext = n->SiblingPrev = n;
    n->Link = n->Mode = VEXA_TA_NONE;
    n->Position0x11 = n->Position0x12 = -1;
    KeInitializeSpinLock(&n->IdleLock);
    const PUSB_INTERFACE_DESCRIPTOR d = firstSetting(ifc);
    if (d) {
        n->Class = d->bInterfaceClass;
        n->SubClass = d->bInterfaceSubClass;
        n->Protocol = d->bInterfaceProtocol;
        n->StringIndex = d->iInterface;
    }
    return n;
}

VOID freeNode(FunctionNode* n)
{
    VexaUSB_FreeCountedString(&n->DeviceId);
    VexaUSB_FreeCountedString(&n->HardwareIds);
    VexaUSB_FreeCountedString(&n->CompatibleIds);
    PWSTR templates[3] = {n->HardwareIdTemplate, n->HardwareIdListTemplate, n->CompatibleIdListTemplate};
    for (PWSTR t : templates)
        if (t)
            ExFreePool(t);
    if (n->SelectedConfiguration)
        ExFreePool(n->SelectedConfiguration);
    ExFreePool(n);
}

VOID appendAll(FunctionNode* root, FunctionNode* n)
{
    n->AllPrev = root->AllPrev;
    n->AllNext = root;
    root->AllPrev->AllNext = n;
    root->AllPrev = n;
}

VOID appendChild(FunctionNode* parent, FunctionNode* n)
{
    n->Parent = parent;
    if (!parent->Children) {
        parent->Children = n;
        n->SiblingNext = n->SiblingPrev = n;
        return;
    }
    FunctionNode* head = parent->Children;
    n->SiblingPrev = head->SiblingPrev;
    n->SiblingNext = head;
    head->SiblingPrev->SiblingNext = n;
    head->SiblingPrev = n;
}

VOID appendTopLevel(Build& b, FunctionNode* n)
{
    appendAll(b.Root, n);
    appendChild(b.Root, n);
}

// Association: the first IAD whose bFirstInterface is the node's interface decides.
VOID findAssociation(Build& b, FunctionNode* n)
{
    const ULONG number = n->Interface->InterfaceNumber;
    for (PUSB_COMMON_DESCRIPTOR d = VexaUSB_NextDescriptor(b.Descriptor, NULL, USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE);
         d; d = VexaUSB_NextDescriptor(b.Descriptor, d, USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE)) {
        auto* iad = reinterpret_cast<PUSB_INTERFACE_ASSOCIATION_DESCRIPTOR>(d);
        if (d->bLength < 3 || iad->bFirstInterface != number)
            continue;
        if (d->bLength > 7 && iad->bInterfaceCount != 0 && ULONG(iad->bFirstInterface) + iad->bInterfaceCount < 256) {
            n->Iad = iad;
            if (iad->bFunctionClass) {
                n->Class = iad->bFunctionClass;
                n->SubClass = iad->bFunctionSubClass;
                n->Protocol = iad->bFunctionProtocol;
            }
            if (iad->iFunction)
                n->StringIndex = iad->iFunction;
        }
        return;
    }
}

const UCHAR* unionOf(Build& b, const FunctionNode* n)
{
    return VexaCDCBUS_FindClassDescriptor(b.Descriptor, VexaCDCBUS_NodeDescriptor(n), 0x24, 0x06);
}

// Appends a hidden placeholder per setting of every data interface the union names.
NTSTATUS appendPlaceholders(Build& b, const UCHAR* unionDescriptor)
{
    for (ULONG at = 4; at < unionDescriptor[0]; ++at) {
        InterfaceNode* data = interfaceByNumber(b.Configuration, unionDescriptor[at]);
        for (ULONG s = 0; data && s < data->SettingCount; ++s) {
            NTSTATUS status;
            FunctionNode* p = allocateNode(b, data, &status);
            if (!p)
                return status;
            p->NoChild = 1;
            appendTopLevel(b, p);
        }
    }
    return STATUS_SUCCESS;
}

// One list of TA entries: the first entry of the first list uses the TA interface's own node.
NTSTATUS expandList(Build& b, FunctionNode*& head, InterfaceNode* ifc, const UCHAR* list, ULONG link,
                    const UCHAR* dataUnion)
{
    for (ULONG at = 4; list && at < list[0]; ++at) {
        FunctionNode* n = head;
        NTSTATUS status;
        if (n) {
            head = NULL;
        } else {
            n = allocateNode(b, ifc, &status);
            if (!n)
                return status;
            n->NoChild = b.Bus->EnableChildPerTAMode ? 0 : 1;
        }
        n->Link = link;
        n->Mode = list[at];
        n->Position0x11 = link == 0 ? LONG(at - 4) : -1;
        n->Position0x12 = link == 1 ? LONG(at - 4) : -1;
        n->TaClaimed = 0;
        n->TaChild = 1;
        appendTopLevel(b, n);
        if (dataUnion) {
            status = appendPlaceholders(b, dataUnion);
            if (!NT_SUCCESS(status))
                return status;
        }
    }
    return STATUS_SUCCESS;
}

// The entry at `position` of a list, or -1.
LONG entryAt(const UCHAR* list, ULONG position)
{
    return list && ULONG(list[0]) > 4 + position ? list[4 + position] : -1;
}

// The link and mode a TA interface starts in: the first entry, or the entry at position 1 when
// another TA interface of the configuration already defaults to the same mode.
NTSTATUS chooseDefaultTaMode(Build& b, TaGroup* g)
{
    LONG mode = entryAt(g->List0x11, 0);
    UCHAR link = 0;
    if (mode < 0) {
        mode = entryAt(g->List0x12, 0);
        link = 1;
    }
    if (mode < 0) {
        g->DefaultMode = 0xFF;
        return STATUS_UNSUCCESSFUL;
    }
    for (PLIST_ENTRY e = b.Configuration->Interfaces.Flink; e != &b.Configuration->Interfaces; e = e->Flink) {
        InterfaceNode* other = CONTAINING_RECORD(e, InterfaceNode, Links);
        const TaGroup* og = static_cast<const TaGroup*>(other->ClassRecord);
        if (other == g->Interface || !og || !og->Valid || og->DefaultMode != mode)
            continue;
        if (g->Count0x11 > 1) {
            mode = entryAt(g->List0x11, 1);
            link = 0;
        } else if (entryAt(g->List0x12, 1) >= 0) {
            mode = entryAt(g->List0x12, 1);
            link = 1;
        }
        break;
    }
    g->DefaultLink = link;
    g->DefaultMode = UCHAR(mode);
    return STATUS_SUCCESS;
}

// Expands the TA interface of node e. *resume is the last interface record the expansion
// consumed. A union naming a missing interface frees e: the interface gets no node.
NTSTATUS expandTaInterface(Build& b, FunctionNode* e, InterfaceNode** resume)
{
    const UCHAR* u = unionOf(b, e);
    const UCHAR* dataUnion = NULL;
    InterfaceNode* last = *resume;
    if (!e->Iad && u && u[0] >= 4) {
        for (ULONG at = 4; at < u[0]; ++at) {
            InterfaceNode* data = interfaceByNumber(b.Configuration, u[at]);
            if (!data) {
                freeNode(e);
                --b.Nodes;
                return STATUS_UNSUCCESSFUL;
            }
            // The walk resumes after the last data interface, never before the TA interface.
            if (data->Position > last->Position)
                last = data;
        }
        dataUnion = u[0] > 4 ? u : NULL;
    }
    *resume = last;
    InterfaceNode* ifc = e->Interface;
    if (ifc->ClassRecord) {
        ExFreePool(ifc->ClassRecord);
        ifc->ClassRecord = NULL;
    }
    NTSTATUS status;
    auto* g = static_cast<TaGroup*>(VexaUSB_AllocateZeroedPool(&status, sizeof(TaGroup), VEXA_USB_TAG_ZEROED));
    if (!g) {
        freeNode(e);
        --b.Nodes;
        return status;
    }
    KeInitializeSpinLock(&g->Lock);
    ifc->ClassRecord = g;
    e->TaHead = 1;

    const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(e);
    const UCHAR* list11 = VexaCDCBUS_FindClassDescriptor(b.Descriptor, d, -1, VEXA_TA_LIST_LINK0);
    const UCHAR* list12 = VexaCDCBUS_FindClassDescriptor(b.Descriptor, d, -1, VEXA_TA_LIST_LINK1);
    FunctionNode* head = e;
    status = expandList(b, head, ifc, list11, 0, dataUnion);
    if (NT_SUCCESS(status)) {
        // The 0x12 list starts with the TA interface's node only when there is no 0x11 list at
        // all (an empty one still counts as present).
        FunctionNode* head12 = list11 ? NULL : head;
        status = expandList(b, head12, ifc, list12, 1, dataUnion);
        if (!list11)
            head = head12;
    }
    if (head) {
        // No entry used the TA interface's node: it stays, hidden, and goes with the tree.
        e->NoChild = 1;
        appendTopLevel(b, e);
    }
    if (!NT_SUCCESS(status))
        return status;

    g->Interface = ifc;
    g->List0x11 = list11;
    g->List0x12 = list12;
    g->Count0x11 = list11 ? UCHAR(list11[0] - 4 > 0 ? list11[0] - 4 : 0) : 0;
    g->Count0x12 = list12 ? UCHAR(list12[0] - 4 > 0 ? list12[0] - 4 : 0) : 0;
    g->Owner = NULL;
    g->Valid = 0;
    if (NT_SUCCESS(chooseDefaultTaMode(b, g))) {
        g->Valid = 1;
        if (b.Bus->EnableChildPerTAMode) {
            g->PerTaMode = g->PerTaModeAtBuild = 1;
            g->CurrentLink = g->CurrentMode = 0xFF;
        } else {
            g->PerTaMode = g->PerTaModeAtBuild = 0;
            g->CurrentLink = g->DefaultLink;
            g->CurrentMode = g->DefaultMode;
            g->Owner = e;
        }
    } else {
        for (FunctionNode* n = b.Root->Children; n; n = n->SiblingNext == b.Root->Children ? NULL : n->SiblingNext)
            if (n->Interface == ifc)
                n->NoChild = 1;
    }
    return STATUS_SUCCESS;
}

// The node's interface descriptor class (first alternate setting).
UCHAR interfaceClass(const InterfaceNode* i)
{
    const PUSB_INTERFACE_DESCRIPTOR d = firstSetting(i);
    return d ? d->bInterfaceClass : 0xFF;
}

VOID moveNumberUnder(Build& b, FunctionNode* parent, ULONG number, LONG requiredClass)
{
    FunctionNode* n = VexaCDCBUS_TopLevelNode(b.Root, number);
    if (n && (requiredClass < 0 || interfaceClass(n->Interface) == requiredClass))
        VexaCDCBUS_MoveUnder(parent, n);
}

VOID groupByUnion(Build& b, FunctionNode* n, UCHAR masterClass)
{
    const UCHAR* u = unionOf(b, n);
    if (n->Iad || !u || u[0] <= 3)
        return;
    moveNumberUnder(b, n, u[3], masterClass);
    for (ULONG at = 4; at < u[0]; ++at)
        moveNumberUnder(b, n, u[at], 0x0A);
}

// Visits the nodes that are top-level at the moment of the visit, in creation order (or
// backwards).
template <typename Visit> VOID forTopLevel(FunctionNode* root, BOOLEAN backwards, Visit visit)
{
    for (FunctionNode* n = backwards ? root->AllPrev : root->AllNext; n != root; n = backwards ? n->AllPrev : n->AllNext)
        if (n->Parent == root)
            visit(n);
}

} // namespace

PUSB_INTERFACE_DESCRIPTOR VexaCDCBUS_NodeDescriptor(const FunctionNode* node)
{
    return node ? firstSetting(node->Interface) : NULL;
}

const UCHAR* VexaCDCBUS_FindClassDescriptor(PUSB_CONFIGURATION_DESCRIPTOR configuration, const void* start, LONG type,
                                            UCHAR subtype)
{
    if (!start)
        return NULL;
    return reinterpret_cast<const UCHAR*>(VexaUSB_FindDescriptor(configuration, const_cast<void*>(start), type, subtype));
}

FunctionNode* VexaCDCBUS_TopLevelNode(FunctionNode* root, ULONG number)
{
    FunctionNode* head = root ? root->Children : NULL;
    for (FunctionNode* n = head; n; n = n->SiblingNext == head ? NULL : n->SiblingNext)
        if (n->Interface && n->Interface->InterfaceNumber == number)
            return n;
    return NULL;
}

VOID VexaCDCBUS_MoveUnder(FunctionNode* parent, FunctionNode* node)
{
    if (!parent || !node || parent == node || parent->Parent != node->Parent || !node->Parent)
        return;
    FunctionNode* old = node->Parent;
    if (old->Children == node)
        old->Children = node->SiblingNext == node ? NULL : node->SiblingNext;
    node->SiblingPrev->SiblingNext = node->SiblingNext;
    node->SiblingNext->SiblingPrev = node->SiblingPrev;
    appendChild(parent, node);
}

FunctionNode* VexaCDCBUS_BuildFunctionTree(BusExtension* bus, ConfigurationNode* configuration, PNTSTATUS status)
{
    if (!bus || !configuration || !configuration->Descriptor)
        return NULL;
    Build b = {bus, configuration, configuration->Descriptor, NULL, 0};
    b.Root = allocateNode(b, NULL, status);
    if (!b.Root)
        return NULL;
    b.Root->Parent = NULL;
    *status = STATUS_SUCCESS;

    for (PLIST_ENTRY e = configuration->Interfaces.Flink; e != &configuration->Interfaces; e = e->Flink) {
        InterfaceNode* ifc = CONTAINING_RECORD(e, InterfaceNode, Links);
        FunctionNode* n = allocateNode(b, ifc, status);
        if (!n)
            break;
        findAssociation(b, n);
        if (n->SubClass == VEXA_TA_SUBCLASS) {
            InterfaceNode* resume = ifc;
            const NTSTATUS expanded = expandTaInterface(b, n, &resume);
            if (expanded == STATUS_INSUFFICIENT_RESOURCES) {
                *status = expanded;
                break;
            }
            e = &resume->Links;
        } else {
            appendTopLevel(b, n);
        }
    }
    if (NT_SUCCESS(*status) && !b.Root->Children)
        *status = STATUS_UNSUCCESSFUL;
    if (!NT_SUCCESS(*status)) {
        VexaCDCBUS_FreeFunctionTree(b.Root);
        return NULL;
    }

    // Association grouping, backwards from the last function.
    forTopLevel(b.Root, TRUE, [&](FunctionNode* n) {
        if (!n->Iad)
            return;
        for (ULONG i = 1; i < n->Iad->bInterfaceCount; ++i)
            moveNumberUnder(b, n, ULONG(n->Iad->bFirstInterface) + i, -1);
    });
    // Audio control interfaces take the streaming interfaces of their header.
    forTopLevel(b.Root, FALSE, [&](FunctionNode* n) {
        const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(n);
        if (!d || d->bInterfaceClass != 1 || d->bInterfaceSubClass != 1)
            return;
        n->Kind = VEXA_BUS_NODE_AUDIO;
        const UCHAR* h = VexaCDCBUS_FindClassDescriptor(b.Descriptor, d, 0x24, 0x01);
        if (n->Iad || !h || h[0] <= 7)
            return;
        ULONG count = ULONG(h[0]) - 8;
        if (h[7] < count)
            count = h[7];
        for (ULONG i = 0; i < count; ++i)
            moveNumberUnder(b, n, h[8 + i], -1);
    });
    // Communication interfaces take the data interfaces of their union.
    forTopLevel(b.Root, FALSE, [&](FunctionNode* n) {
        const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(n);
        if (!d || d->bInterfaceClass != 2 || d->bInterfaceSubClass == 8)
            return;
        n->Kind = VEXA_BUS_NODE_CDC;
        groupByUnion(b, n, 0x0A);
    });
    // WHCM interfaces (with endpoints) take the functions of their union.
    forTopLevel(b.Root, FALSE, [&](FunctionNode* n) {
        const PUSB_INTERFACE_DESCRIPTOR d = VexaCDCBUS_NodeDescriptor(n);
        if (!d || d->bInterfaceClass != 2 || d->bInterfaceSubClass != 8)
            return;
        n->Kind = VEXA_BUS_NODE_CDC;
        if (d->bNumEndpoints >= 1)
            groupByUnion(b, n, 0x02);
    });
    return b.Root;
}

VOID VexaCDCBUS_FreeFunctionTree(FunctionNode* root)
{
    if (!root)
        return;
    while (root->AllNext != root) {
        FunctionNode* n = root->AllNext;
        root->AllNext = n->AllNext;
        freeNode(n);
    }
    freeNode(root);
}

// ---- the child's configuration descriptor ----

namespace {

// Copies (or with no destination only measures) the bytes from `from` up to the next interface
// descriptor, or to `to` when given, leaving out association descriptors.
ULONG copyBlock(PUSB_CONFIGURATION_DESCRIPTOR c, const UCHAR* from, const UCHAR* to, PUCHAR out)
{
    const UCHAR* base = reinterpret_cast<const UCHAR*>(c);
    const UCHAR* end = base + c->wTotalLength;
    ULONG size = 0;
    const UCHAR* at = from;
    for (BOOLEAN first = TRUE; at && at + 2 <= end; first = FALSE) {
        if (at[0] < 2 || at + at[0] > end)
            break;
        if (!first && (at == to || at[1] == USB_INTERFACE_DESCRIPTOR_TYPE))
            break;
        if (at[1] != USB_INTERFACE_ASSOCIATION_DESCRIPTOR_TYPE) {
            if (out)
                RtlCopyMemory(out + size, at, at[0]);
            size += at[0];
        }
        at += at[0];
    }
    return size;
}

// The interface part of a node: every setting's block, then its descendants' parts.
BOOLEAN interfacePart(PUSB_CONFIGURATION_DESCRIPTOR c, const FunctionNode* n, PUCHAR out, ULONG* size, ULONG* nodes,
                      ULONG depth)
{
    if (depth > kMaxNodes)
        return FALSE;
    ++*nodes;
    const InterfaceNode* i = n->Interface;
    for (PLIST_ENTRY e = i ? i->Settings.Flink : NULL; e && e != &i->Settings; e = e->Flink) {
        const SettingNode* s = CONTAINING_RECORD(e, SettingNode, Links);
        *size += copyBlock(c, reinterpret_cast<const UCHAR*>(s->Descriptor), NULL, out ? out + *size : NULL);
        if (*size > 0xFFFF)
            return FALSE;
    }
    const FunctionNode* head = n->Children;
    for (const FunctionNode* k = head; k; k = k->SiblingNext == head ? NULL : k->SiblingNext)
        if (!interfacePart(c, k, out, size, nodes, depth + 1))
            return FALSE;
    return TRUE;
}

} // namespace

PUSB_CONFIGURATION_DESCRIPTOR VexaCDCBUS_BuildChildConfiguration(PNTSTATUS status, const FunctionNode* node)
{
    const InterfaceNode* i = node ? node->Interface : NULL;
    PUSB_CONFIGURATION_DESCRIPTOR c = i && i->Configuration ? i->Configuration->Descriptor : NULL;
    if (!c) {
        *status = STATUS_INVALID_PARAMETER;
        return NULL;
    }
    const UCHAR* base = reinterpret_cast<const UCHAR*>(c);
    const UCHAR* firstInterface =
        reinterpret_cast<const UCHAR*>(VexaUSB_NextDescriptor(c, NULL, USB_INTERFACE_DESCRIPTOR_TYPE));
    // The header: the configuration descriptor and what follows it up to the first interface.
    const ULONG header = copyBlock(c, base, firstInterface, NULL);
    ULONG size = header, nodes = 0;
    if (!interfacePart(c, node, NULL, &size, &nodes, 0) || size < sizeof(USB_CONFIGURATION_DESCRIPTOR)) {
        *status = STATUS_INVALID_PARAMETER;
        return NULL;
    }
    auto* out = static_cast<PUCHAR>(VexaUSB_AllocateZeroedPool(status, size, VEXA_USB_TAG_ZEROED));
    if (!out)
        return NULL;
    copyBlock(c, base, firstInterface, out);
    ULONG written = header;
    nodes = 0;
    interfacePart(c, node, out, &written, &nodes, 0);
    auto* result = reinterpret_cast<PUSB_CONFIGURATION_DESCRIPTOR>(out);
    result->bNumInterfaces = UCHAR(nodes);
    result->wTotalLength = USHORT(size);
    *status = STATUS_SUCCESS;
    return result;
}
