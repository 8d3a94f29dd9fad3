#pragma once
// "Event logger": switches the connected phone's event notifications on while it is loaded and
// lists every event reported meanwhile, newest first, until "Clear" or the window closes.
#include <QPointer>
#include <QWidget>

#include <memory>

class QToolBar;
class QTreeWidget;
class WindowHost;
class c2G5SP;
class cEvent;

class FrmEvent final : public QWidget {
    Q_OBJECT
public:
    // The item data role of a row holding the key of its icon ("Info" or "Error").
    static constexpr int IconKeyRole = Qt::UserRole + 1;

    explicit FrmEvent(WindowHost& host, QWidget* parent = nullptr);
    ~FrmEvent() override;

    QSize sizeHint() const override;
    void Tbr_ButtonClick(const QString& key);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void oSvc2G5_NewEvent(const std::shared_ptr<cEvent>& event);
    void stopNotification();

    QPointer<c2G5SP> oSvc2G5_;
    QToolBar* tbr_;
    QTreeWidget* lvwEvent_;
};
