#pragma once
// The start that the programs taking the documentation's pictures share: their usage check,
// the program's main window on a connector with its first plugged phone connected, a wait on
// the wall clock while the simulated phones report, and saving a picture with a message when
// it cannot be written. Each message starts with the program's own name (argv[0]).
#include <QString>
#include <QStringList>

#include <memory>

class ClsQuelmZeloConnector;
class MDI;
struct MDIEnvironment;
class QPixmap;
class QSize;
class QWidget;

class ProgramPicture {
public:
    ProgramPicture(int argc, char* argv[]);

    // True when at least `count` arguments follow the program's name; otherwise prints
    // "usage: <program> <usage>" and the program ends with 2.
    bool HasArguments(int count, const char* usage) const;
    int ArgumentCount() const { return static_cast<int>(arguments_.size()); }
    // The program's argument `index` (0 is the first after its name), as a file name.
    QString Argument(int index) const;

    // Prints "<program>: <what>" and returns 1, the program's exit code for a failure.
    int Fail(const QString& what) const;

    // Starts the program's main window on `connector` at the given size.
    static std::unique_ptr<MDI> StartProgram(ClsQuelmZeloConnector& connector, const QSize& size);
    // The same on what `environment` gives it (a virtual clock, the windows it opens).
    static std::unique_ptr<MDI> StartProgram(ClsQuelmZeloConnector& connector, const QSize& size,
                                             MDIEnvironment environment);
    // Connects the first plugged phone from the file menu, waits for it to connect and lets its
    // first reports come in for `settleMs`; false, with a message, when it did not connect.
    bool ConnectFirstPhone(MDI& mdi, ClsQuelmZeloConnector& connector, int settleMs) const;

    // Handles events for `ms` of wall-clock time: the simulated phones run on the real clock.
    static void Settle(int ms);

    // Saves the picture of `widget` (or `picture`) as `file`; false, with a message, when it
    // cannot be written.
    bool Save(QWidget& widget, const QString& file) const;
    bool Save(const QPixmap& picture, const QString& file) const;
    // Saves the open window registered as `form` with its frame; false, with a message, when
    // it is not open or cannot be written.
    bool SaveForm(const QString& form, const QString& file) const;

private:
    QString name_;
    QStringList arguments_;
};
