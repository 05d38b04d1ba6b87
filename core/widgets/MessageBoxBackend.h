#pragma once

#include "MessageBox.h"

// The backend of the message seam that shows real Qt boxes. The program installs one for its life;
// tests leave it out and answer in advance.
class MessageBoxBackend : public MessageBox::Backend {
public:
    MessageBox::Button ShowBox(const MessageBox::Asked& box) override;
    std::optional<QString> ShowInput(const MessageBox::Asked& box) override;
};
