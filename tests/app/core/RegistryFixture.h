#pragma once
// Tests of the registry users run on the real file-backed store, kept in a temporary folder.
#include "MdlRegistry.h"

#include <FileStore.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

class RegistryFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp_.isValid());
        storePath_ = tmp_.filePath(QStringLiteral("registry.reg")).toStdString();
        Restart();
    }
    void TearDown() override { MdlRegistry::UseStore(nullptr); }

    // As at a new start of the program: the store is read again from its file.
    void Restart()
    {
        MdlRegistry::UseStore(nullptr);
        store_ = std::make_unique<hregistry::FileStore>(storePath_);
        const hregistry::LoadReport report = store_->load();
        ASSERT_NE(report.outcome, hregistry::LoadReport::Outcome::MovedAside) << report.message;
        MdlRegistry::UseStore(store_.get());
    }

    hregistry::FileStore& store() { return *store_; }
    static std::string StoreKey(const QString& key) { return "HKEY_LOCAL_MACHINE\\" + key.toStdString(); }
    QString TempPath(const QString& name) const { return tmp_.filePath(name); }
    QString MakeFolder(const QString& name) const
    {
        QDir(tmp_.path()).mkpath(name);
        return tmp_.filePath(name);
    }
    QString MakeFile(const QString& name, const QByteArray& content = "x") const
    {
        QFile file(tmp_.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(content);
        return file.fileName();
    }

private:
    QTemporaryDir tmp_;
    std::string storePath_;
    std::unique_ptr<hregistry::FileStore> store_;
};
