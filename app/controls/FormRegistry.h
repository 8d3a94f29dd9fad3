#pragma once
// The program's windows by name: one instance per window name, made on first use by the
// factory registered for the name, and unloaded either by the program or by the user's close.
//
// A window tells the two apart in its closeEvent through FormRegistry::unloadMode(this):
// FormCode while the program unloads it (unload()), FormControlMenu for a user's close,
// or the mode the caller of unload() gave (MDIForm when the main window closes its children).
// Ignoring the close event cancels either; the window then stays loaded.
//
//     FormRegistry::global().registerForm("FrmLM", [] { return new FrmLM; });
//     FormRegistry::global().show("FrmLM");          // loads it first when needed
//     if (FormRegistry::global().IsFormLoaded("FrmLM")) FormRegistry::global().unload("FrmLM");
//
// Windows made by the registry are deleted when closed. A window held in an MDI sub-window is
// unloaded by closing that sub-window, which closes the window inside it.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <map>
#include <vector>

enum class UnloadMode {
    FormControlMenu = 0,  // the user closed the window
    FormCode = 1,         // the program unloads it
    AppWindows = 2,       // the desktop session ends
    TaskManager = 3,      // the program is ended from outside
    MDIForm = 4,          // the main window closes
    FormOwner = 5,        // the window's owner closes
};

class FormRegistry final : public QObject {
    Q_OBJECT
public:
    using Factory = std::function<QWidget*()>;

    static FormRegistry& global();

    void registerForm(const QString& name, Factory make);
    // The loaded window of that name, or a new one from its factory (loaded, not shown);
    // nullptr when none is loaded and no factory is registered.
    QWidget* load(const QString& name);
    template <class T>
    T* loadAs(const QString& name) { return qobject_cast<T*>(load(name)); }
    // Loads when needed, then shows (a plain show: the window keeps its place and state).
    QWidget* show(const QString& name);
    // Takes a window made elsewhere (the main window) under a name; it is not deleted on close.
    void adopt(const QString& name, QWidget* form);

    QWidget* find(const QString& name) const;
    // The Boolean property of the loaded window of that name; false when none is loaded.
    bool flag(const QString& name, const char* property) const;
    // True when a window of exactly that name (case-sensitive) is loaded.
    bool IsFormLoaded(const QString& name) const;
    // Loaded windows in the order they were loaded.
    QStringList loadedNames() const;

    // Closes the window as the given kind of unload; false when it cancelled or is not loaded.
    bool unload(const QString& name, UnloadMode mode = UnloadMode::FormCode);
    bool unload(QWidget* form, UnloadMode mode = UnloadMode::FormCode);

    // Inside a window's closeEvent: why it is being closed.
    static UnloadMode unloadMode(const QWidget* form);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void track(const QString& name, QWidget* form);
    void forget(const QObject* form);

    std::map<QString, Factory> factories_;
    std::vector<std::pair<QString, QPointer<QWidget>>> loaded_;
};
