// Every parser of a device's answers, fed through the real receive path: the first byte chooses a
// drill (the command sends' waits, discovery, the profile editor, the IP wizard, the add-device
// wizard, a firmware upload), the rest is the script the device answers each request with. No crash,
// no read outside a frame, no hang, and the drills' invariants hold whatever the device says.
#include "AnswerDrills.h"
#include "AnswerScript.h"
#include "UserPrompt.h"

#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <span>

namespace {
// The firmware drill's file, written once per process.
const QString& FirmwarePath() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString file = dir.filePath(QStringLiteral("answers.kpf"));
        const std::vector<uint8_t> bytes = AnswerDrills::FirmwareFile();
        std::ofstream out(file.toStdString(), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file;
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    const auto drill =
        static_cast<AnswerDrills::Drill>(data[0] % static_cast<int>(AnswerDrills::Drill::Count));
    // The script's bytes at their exact extent, so that ASan sees any read past them.
    const std::vector<uint8_t> script(data + 1, data + size);
    const QString& firmware = FirmwarePath();
    UserPrompt::ResetForTesting();
    AnswerScript::ScriptedLink link(AnswerScript::Decode(script));
    AnswerDrills::Run(drill, firmware);
    return 0;
}
