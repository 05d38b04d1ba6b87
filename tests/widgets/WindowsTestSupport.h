#pragma once

#include "ProgramFolder.h"
#include "UserPrompt.h"
#include "clsDbManager.h"
#include "modZubi.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// A program folder of its own (which, being writable, is also the working folder) with help
// pages and, on request, a database manager over a fresh copy of the pristine database.
class ProgramFolderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.isValid());
        realProgramFolder = ProgramFolder::Path();
        // The utility library (the log's clock) is looked for in the program folder.
        ASSERT_TRUE(QFile::copy(QDir(realProgramFolder).filePath(QStringLiteral("libzubi_utils.so")),
                                File(QStringLiteral("libzubi_utils.so"))));
        ProgramFolder::OverrideForTesting(folder.path());
        modZubi::SetWorkingFolderForTesting(folder.path());
        QDir(folder.path()).mkpath(QStringLiteral("help"));
        WritePage(QStringLiteral("1000"));
        WritePage(QStringLiteral("1017"));
        UserPrompt::ResetForTesting();
    }
    void TearDown() override {
        modZubi::gDbManager.reset();
        ProgramFolder::OverrideForTesting(QString());
        modZubi::SetWorkingFolderForTesting(QString());
        UserPrompt::ResetForTesting();
    }
    void WritePage(const QString& id) {
        QFile page(QDir(folder.path()).filePath(QStringLiteral("help/%1.html").arg(id)));
        ASSERT_TRUE(page.open(QIODevice::WriteOnly));
        page.write(QStringLiteral("<html><body><p>page %1</p></body></html>").arg(id).toUtf8());
    }
    void OpenDatabase() {
        ASSERT_TRUE(QFile::copy(QDir(realProgramFolder).filePath(QStringLiteral("db1_clean.mdb")),
                                QDir(folder.path()).filePath(QStringLiteral("db1_clean.mdb"))));
        modZubi::gDbManager = std::make_unique<clsDbManager>(folder.path(), folder.path());
        ASSERT_TRUE(modZubi::gDbManager->HasDatabase());
    }
    QString File(const QString& name) const { return QDir(folder.path()).filePath(name); }

    QTemporaryDir folder;
    QString realProgramFolder;
};
