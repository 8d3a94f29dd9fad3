#pragma once
// The layer-message forcing editor under test: the panels' fixture (connector, simulated phone,
// settings store, user parameter folder) with the editor of one slot and the modal dialogs it
// opens driven from inside their event loops.
#include "PanelFixture.h"

#include "FrmFrcLM.h"
#include "FrmFRCLMNote.h"
#include "FrmManageLMForcing.h"
#include "HexValueBox.h"
#include "ClsMobile.h"
#include "c2G5FRC.h"
#include "cAId2G5.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>

namespace lmtest {

class EditorFixture : public paneltest::PanelFixture {
protected:
    void SetUp() override
    {
        PanelFixture::SetUp();
        forcingFolder = QDir(userFolder).filePath(QStringLiteral("LMForcing"));
        QDir().mkpath(forcingFolder);
    }
    void TearDown() override
    {
        editor.reset();
        PanelFixture::TearDown();
    }

    // Connects phone 1, with software feature 5 when `enhanced`.
    linktest::TestPhone& connect(bool enhanced = false)
    {
        linktest::TestPhone& phone = connectPhone(1);
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.softwareFeatures = enhanced ? 1u << 5 : 0u;
        learnPhone(phone, declared);
        return phone;
    }
    c2G5FRC& forcing() { return *connector->ConnectedZelo()->AId2G5()->Forcing(); }

    // A fresh editor of slot `index` - 1, as the forcing panel opens it.
    FrmFrcLM& open(int index)
    {
        editor = std::make_unique<FrmFrcLM>(*connector, std::make_unique<StoredUserParamAccess>(&host->window), nullptr, clock);
        editor->setForcingIndex(index);
        return *editor;
    }

    // Runs `act` on the modal dialog of type T once it is shown (from inside its event loop).
    template <class T>
    static void whenModal(std::function<void(T&)> act)
    {
        QTimer::singleShot(0, [act] {
            if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget()))
                act(*dialog);
            else
                whenModal<T>(act);
        });
    }
    // Picks `name` in the open or save dialog the next toolbar button shows, then confirms.
    static void pickFile(const QString& name)
    {
        whenModal<FrmManageLMForcing>([name](FrmManageLMForcing& d) {
            if (d.TxtFileName()->isEnabled())
                d.TxtFileName()->setText(name);
            else {
                const auto items = d.LstExisting()->findItems(name, Qt::MatchExactly);
                if (!items.isEmpty()) {
                    d.LstExisting()->setCurrentItem(items.front());
                    d.LstExisting_Click();
                }
            }
            d.CmdAction()->click();
            if (d.isVisible())   // refused: give up
                d.CmdCancel()->click();
        });
    }
    void toolbar(const char* key) { editor->ToolbarButton(QString::fromLatin1(key))->trigger(); }

    QString writeForcing(const QString& name, const QByteArray& text)
    {
        QFile file(QDir(forcingFolder).filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    QString forcingFolder;
    std::unique_ptr<FrmFrcLM> editor;
};

} // namespace lmtest
