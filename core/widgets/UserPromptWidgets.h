#pragma once

// Real Qt boxes behind the one prompt seam (UserPrompt). The program installs them at start;
// tests leave them out and answer in advance.
namespace UserPromptWidgets {
void Install();
} // namespace UserPromptWidgets
