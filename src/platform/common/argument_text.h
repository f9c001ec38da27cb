// The host's arguments and the argument text of the command-line block made
// from them: argv[1], argv[2], ... joined by one space each, every argument
// that holds a blank or a quote quoted so that the command-line tokenizer
// gives it back whole and byte for byte. The encoder is the exact inverse of
// the tokenizer for such arguments; both read their blanks, quotes and
// pattern characters from base/text.h.
#pragma once

#include <string>
#include <string_view>

#include "platform/platform.h"

namespace vek::host {

// One host argument as it goes into the argument text: as it stands when it
// holds no blank and no quote character, else quoted.
void append_encoded_argument(std::string* text, std::string_view argument);
// argv[1].. encoded and joined by one space each.
std::string encode_argument_text(int argc, char** argv);

// The block made from the host's arguments (set_host_arguments): argv[0] as
// the program's path, and the argument text, encoded on the first call and
// kept from then on.
CommandLineBlock host_command_line_block();

}  // namespace vek::host
