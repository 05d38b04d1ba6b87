#include "modZubi.h"

namespace modZubi {
std::optional<std::array<IStatusWindow*, 1>> gStatusWindows;
ILogStore* gLogStore = nullptr;
QString gLanguage = QStringLiteral("English");
bool gEngineeringMode = false;
bool gFirmwareDownloadActive = false;
QString gStartDir;
} // namespace modZubi
