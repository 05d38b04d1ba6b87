#pragma once

// Makes UserPrompt show real message boxes and input boxes, and lets modal windows wait for the
// user (the program installs this at start-up; tests answer in advance instead).
void InstallMessageBoxPrompts();
