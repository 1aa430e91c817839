/*
 * Composes a message's text from its id, its row in kMessageDefinitions and its arguments. Say
 * chooses the composition by the row's form and hands patterns to FillPattern; JoinLines merges
 * finished messages into one.
 */
#include "core/Message.h"

namespace pelidor {

std::string FillPattern(const std::string& pattern, const std::vector<std::string>& args) {
    std::string text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' &&
            pattern[i + 1] <= '9') {
            const auto n = static_cast<std::size_t>(pattern[i + 1] - '1');
            // With the single argument "A:", "%1 %2" becomes "A: %2", and "%12" is the first
            // argument followed by a 2.
            if (n < args.size()) {
                text += args[n];
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

Message Say(MessageId id, std::vector<std::string> args) {
    Message m;
    m.id = id;
    // Untyped has no row: DefinitionOf would index at 0 - 1, so this case must return before the
    // lookup.
    if (id == MessageId::Untyped) {
        m.text = args.empty() ? std::string() : args.front();
        m.args = std::move(args);
        return m;
    }
    const MessageDefinition& d = DefinitionOf(id);
    switch (d.form) {
        case MessageForm::Whole:
            m.text = d.english;
            break;
        case MessageForm::Prefix:
            m.text = std::string(d.english) + (args.empty() ? std::string() : args.front());
            break;
        case MessageForm::Pattern:
            m.text = FillPattern(d.english, args);
            break;
    }
    // Moved only now, because composing the text reads args.
    m.args = std::move(args);
    return m;
}

Message JoinLines(const std::vector<Message>& messages) {
    if (messages.size() == 1) {
        return messages.front();
    }
    std::string text;
    for (const Message& m : messages) {
        text += (text.empty() ? "" : "\n") + m.text;
    }
    return text;
}

}  // namespace pelidor
