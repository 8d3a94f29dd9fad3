#pragma once
// The storage windows inside the running main window, connected to a simulated phone with
// trace storage whose media list and sessions have come in.
#include "MainWindowFixture.h"

#include "ClsMedias.h"
#include "ClsSession.h"
#include "ClsSessions.h"
#include "FormRegistry.h"
#include "RegisterStorageWindows.h"
#include "c2G5Storage.h"
#include "clsMedia.h"

#include "phone/handlers/StorageModel.h"

#include <gtest/gtest.h>

namespace storagewindowtest {

class StorageWindowFixture : public mainwindowtest::MainWindowFixture {
protected:
    static constexpr std::uint8_t kFullTraceStorage = 0x10;

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        RegisterStorageWindows(windows);
        phone = &plugPhoneWith([this](vorn::PhoneConfig& config) { config.softwareFeatures = features; });
        start();
        // In place of the links the main window sets at its load: no folder chosen yet, and
        // the recent files recorded here.
        StorageWindowLinks::global() = {};
        StorageWindowLinks::global().addRecentFile = [this](const QString& path) { recentFiles.push_back(path); };
        connectLive();
        ClsMobileCapabilities::Declared declared = phoneDeclares();
        declared.softwareFeatures = features;
        declare(declared);
        medias().RequestList();
        runFor(400);
        phone->takeSent();
    }

    void TearDown() override
    {
        StorageWindowLinks::global() = {};
        MainWindowFixture::TearDown();
    }

    c2G5Storage& storage() { return *connector->ConnectedZelo()->AId2G5()->Storage(); }
    ClsMedias& medias() { return *storage().Medias(); }
    vorn::storage::PhoneStorage& stored() { return vorn::storage::storageOf(phone->engine()); }

    template <class T = QWidget>
    static T* control(const char* window, const char* name)
    {
        QWidget* f = FormRegistry::global().find(QString::fromLatin1(window));
        return f ? f->findChild<T*>(QString::fromLatin1(name)) : nullptr;
    }

    std::uint8_t features = kFullTraceStorage;
    linktest::TestPhone* phone = nullptr;
    std::vector<QString> recentFiles;
};

} // namespace storagewindowtest
