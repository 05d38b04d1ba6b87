/*
 * Runs the generator program as a process of its own and puts each file it writes through the
 * header reader and the integrity check. A case gives the command line and the two verdicts
 * expected. A last run asks for an unknown corruption and expects exit code 2.
 */
#include "KpfHeader.h"
#include "KpfImage.h"
#include "ProgramFolder.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The generator the end-to-end tests and benchmarks use writes what it promises.
TEST(KpfGenerator, ValidFilesPassAndEachCorruptionFailsItsCheck) {
    QTemporaryDir dir;
    struct Case {
        QStringList arguments;
        bool magic;
        bool bad;
    };
    const Case cases[] = {
        {{}, true, false},
        {{"--image", "1451", "--cne", "300"}, true, false},
        {{"--corrupt", "magic"}, false, false},
        {{"--corrupt", "image-crc"}, true, true},
        {{"--cne", "10", "--corrupt", "cne-crc"}, true, true},
        {{"--corrupt", "image-length"}, true, true},
        {{"--corrupt", "negative-length"}, true, true},
        {{"--corrupt", "truncated"}, true, true},
        {{"--corrupt", "no-images"}, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        // The cases share one path, so the generator has to replace the file of the run before.
        const QString path = dir.filePath(QStringLiteral("gen.kpf"));
        QProcess gen;
        gen.start(ProgramFolder::File(QStringLiteral("zubi-kpfgen")), QStringList{path} + c.arguments);
        ASSERT_TRUE(gen.waitForFinished(10000));
        // A file corrupted on request is still a success for the generator, so the exit code is 0.
        ASSERT_EQ(gen.exitCode(), 0) << gen.readAllStandardError().toStdString();
        // The magic and the integrity check are judged apart: a wrong magic fails here and passes
        // below.
        EXPECT_EQ(Kpf::HasMagic(Kpf::ReadHeaderFile(path)), c.magic);
        StatusDisplayer display(QStringLiteral("test"));
        EXPECT_EQ(Kpf::VerifyKpfIntegrity(path, display), c.bad);
    }
    QProcess refused;
    refused.start(
        ProgramFolder::File(QStringLiteral("zubi-kpfgen")),
        {dir.filePath(QStringLiteral("x.kpf")), QStringLiteral("--corrupt"), QStringLiteral("what")});
    ASSERT_TRUE(refused.waitForFinished(10000));
    EXPECT_EQ(refused.exitCode(), 2);
}

} // namespace
