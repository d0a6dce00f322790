// The control protocol from both ends. The daemon's reader: an accepted request line is valid
// UTF-8 and, written out again, reads back as the same request. The daemon's replies carry any
// text and data and read back whole through the reader quorlectl reads them with. quorlectl's
// requests, for any mode and source, read back in the daemon with that mode and source.
#include <string>

#include <nlohmann/json.hpp>

#include "base/control_protocol.hpp"
#include "base/json.hpp"
#include "base/utf8.hpp"
#include "check.hpp"
#include "protocol.hpp"

using quorle_fuzz::check;
using Json = nlohmann::json;

namespace {

// Reads a reply line as quorlectl does, after checking that it is exactly one line.
Json read_reply(const std::string& line) {
    check(!line.empty() && line.back() == '\n', "a reply ends with its newline");
    check(line.find('\n') == line.size() - 1, "a reply is one line");
    auto reply = base::json::parse(std::string_view(line).substr(0, line.size() - 1));
    check(reply.has_value(), "quorlectl reads every reply the daemon writes");
    return *reply;
}

void check_request(std::string_view line) {
    const auto request = base::control::parse_request(line);
    if (!request) {
        check(request.error().position.line >= 1, "a fault has a line");
        return;
    }
    check(base::utf8::is_valid(line), "an accepted request line is valid UTF-8");
    const auto again = base::control::parse_request(request->to_line());
    check(again.has_value() && *again == *request, "a request reads back as itself");
    const auto source = request->source();
    if (request->args.is_object() && request->args.contains("source") &&
        request->args["source"].is_string()) {
        check(source == request->args["source"].get<std::string>(), "the source argument");
    } else {
        check(!source, "no source without a text argument");
    }
    // What the daemon would answer with the request's arguments as data.
    const Json data = read_reply(base::control::Response::with_data(request->args).to_line());
    check(data.at("success") == true && data.at("data") == request->args, "data reply");
}

void check_replies(std::string_view text) {
    const std::string message = base::utf8::lossy(text);
    const Json failure = read_reply(base::control::Response::failure(message).to_line());
    check(failure == Json{{"success", false}, {"error", message}}, "failure reply reads back");
    if (auto reply = base::json::parse(text)) {
        const auto again = base::json::parse(reply->dump());
        check(again.has_value() && *again == *reply, "a reply value prints back as itself");
    }
}

void check_client(std::string_view text) {
    // The bytes before the first NUL are the mode, the rest the source (none when no NUL).
    const std::string valid = base::utf8::lossy(text);
    const auto cut = valid.find('\0');
    quorlectl::Show show{.mode = valid.substr(0, cut), .source = std::nullopt};
    if (cut != std::string::npos) show.source = valid.substr(cut + 1);
    const auto shown = base::control::parse_request(quorlectl::request_line(show));
    check(shown && shown->command == "show" && shown->mode() == show.mode &&
              shown->source() == show.source,
          "show request reaches the daemon with its mode and source");
    const auto toggled =
        base::control::parse_request(quorlectl::request_line(quorlectl::Toggle{.mode = show.mode}));
    check(toggled && toggled->command == "toggle" && toggled->mode() == show.mode,
          "toggle request reaches the daemon with its mode");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = quorle_fuzz::text_of(data, size);
    check_request(text);
    check_replies(text);
    check_client(text);
    return 0;
}
