// What a layer said, as the rows of a test hold it: the English texts (what pelidor-cli
// prints) and the ids (what the window translates by).
#pragma once

#include <string>
#include <vector>

#include "core/Message.h"

namespace pelidor::test {

inline std::vector<std::string> TextsOf(const std::vector<Message>& messages) {
    std::vector<std::string> texts;
    for (const Message& m : messages) {
        texts.push_back(m.text);
    }
    return texts;
}

inline std::vector<MessageId> IdsOf(const std::vector<Message>& messages) {
    std::vector<MessageId> ids;
    for (const Message& m : messages) {
        ids.push_back(m.id);
    }
    return ids;
}

}  // namespace pelidor::test
