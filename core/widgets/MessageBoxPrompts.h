#pragma once

// Makes UserPrompt show real message boxes (the program installs this at start-up).
void InstallMessageBoxPrompts();
