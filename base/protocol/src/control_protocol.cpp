// The control protocol's records and their wire forms.
#include "base/control_protocol.hpp"

#include <utility>

#include "base/default_mode.hpp"
#include "base/unix_socket.hpp"

namespace base::control {
namespace {

using Json = nlohmann::json;

// The argument `name` when "args" is an object holding it as a string.
const std::string* text_argument(const Json& args, std::string_view name) {
    if (!args.is_object()) return nullptr;
    const auto it = args.find(name);
    if (it == args.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

// Compact JSON. Replies only carry text that was read as UTF-8, and quorlectl's requests text
// from a command line checked for UTF-8, so nothing needs replacing; replacing rather than
// throwing keeps the writer total all the same.
std::string compact(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace

std::string socket_path() {
    return runtime_socket_path("quorle.sock");
}

std::string Request::mode() const {
    const std::string* mode = text_argument(args, "mode");
    return mode != nullptr ? *mode : std::string(default_mode);
}

std::string Request::to_line() const {
    Json object{{"command", command}};
    if (!args.is_null()) object["args"] = args;
    return compact(object) + "\n";
}

std::optional<std::string> Request::source() const {
    const std::string* source = text_argument(args, "source");
    if (source == nullptr) return std::nullopt;
    return *source;
}

std::expected<Request, json::JsonError> parse_request(std::string_view line) {
    auto doc = json::parse_document(line);
    if (!doc) return std::unexpected(doc.error());
    const Json::json_pointer top;
    if (!doc->value.is_object()) return std::unexpected(doc->invalid_type(top, "struct Request"));
    Json& object = doc->value;
    const auto command = object.find("command");
    if (command == object.end()) return std::unexpected(doc->missing_field(top, "command"));
    if (!command->is_string()) {
        return std::unexpected(doc->invalid_type(top / "command", "a string"));
    }
    Request request{.command = std::move(command->get_ref<std::string&>()), .args = nullptr};
    if (const auto args = object.find("args"); args != object.end()) {
        request.args = std::move(*args);
    }
    return request;
}

Response Response::ok() {
    return Response{};
}

Response Response::with_data(Json data) {
    return Response{.success = true, .data = std::move(data), .error = std::nullopt};
}

Response Response::failure(std::string message) {
    return Response{.success = false, .data = std::nullopt, .error = std::move(message)};
}

std::string Response::to_line() const {
    std::string line = success ? R"({"success":true)" : R"({"success":false)";
    if (data) line.append(R"(,"data":)").append(compact(*data));
    if (error) line.append(R"(,"error":)").append(compact(Json(*error)));
    return line.append("}\n");
}

}  // namespace base::control
