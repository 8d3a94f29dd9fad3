#pragma once
// The clipboard's text (clear, set, get) behind a replaceable service: the program uses the
// system clipboard, tests a MemoryClipboard installed with ScopedClipboard.
#include <QString>

class ClipboardService {
public:
    virtual ~ClipboardService() = default;
    virtual void Clear() = 0;
    virtual void SetText(const QString& text) = 0;
    virtual QString GetText() const = 0;
};

ClipboardService& clipboard();
// Installs a clipboard (nullptr: the system clipboard again); returns the one it replaces.
ClipboardService* setClipboardService(ClipboardService* service);

class MemoryClipboard final : public ClipboardService {
public:
    void Clear() override { text_.clear(); }
    void SetText(const QString& text) override { text_ = text; }
    QString GetText() const override { return text_; }

private:
    QString text_;
};

class ScopedClipboard {
public:
    explicit ScopedClipboard(ClipboardService& service) : previous_(setClipboardService(&service)) {}
    ~ScopedClipboard() { setClipboardService(previous_); }
    ScopedClipboard(const ScopedClipboard&) = delete;
    ScopedClipboard& operator=(const ScopedClipboard&) = delete;

private:
    ClipboardService* previous_;
};
