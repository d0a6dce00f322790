// The window manager's reply line and window list. A reply read as a list of windows is also a
// reply; a reply vorn marks failed with a text is an error; the windows of an accepted list,
// sent back in a reply of vorn's form, read as the same windows. The request line for any
// command and arguments is one JSON object naming them.
#include <string>

#include <nlohmann/json.hpp>

#include "base/utf8.hpp"
#include "check.hpp"
#include "ipc/vorn_client.hpp"

using quorle_fuzz::check;
using Json = nlohmann::json;

using quorle_fuzz::or_null;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line = quorle_fuzz::text_of(data, size);
    const auto reply = quorle::ipc::read_vorn_reply(line);
    const auto windows = quorle::ipc::read_window_list(line);
    if (reply) {
        check(base::utf8::is_valid(line), "an accepted reply is valid UTF-8");
        check(reply->success || !reply->error, "a failure with a text is an error");
    }
    if (windows) {
        check(reply.has_value(), "a window list is a reply");
        check(windows->empty() || (reply->data && reply->data->is_array()),
              "windows come from a list");
        Json list = Json::array();
        for (const auto& window : *windows) {
            list.push_back({{"id", window.id},
                            {"title", window.title},
                            {"class", or_null(window.class_name)},
                            {"instance", or_null(window.instance)},
                            {"workspace", window.workspace},
                            {"focused", window.focused}});
        }
        const Json sent{{"success", true}, {"data", list}};
        const auto again = quorle::ipc::read_window_list(sent.dump() + "\n");
        check(again.has_value() && *again == *windows, "windows read back as themselves");
    } else if (reply && reply->data && reply->data->is_array() && reply->data->empty()) {
        check(false, "an empty list of windows is a list");
    }
    // The request line: the bytes up to the first NUL are the command, the reply's data (when
    // any) the arguments.
    const std::string command = base::utf8::lossy(line.substr(0, line.find('\0')));
    const std::optional<Json> args = reply ? reply->data : std::nullopt;
    const auto request = Json::parse(quorle::ipc::vorn_request_line(command, args));
    check(request.at("command") == command, "the request names its command");
    check(args ? request.at("args") == *args : !request.contains("args"), "the request's args");
    return 0;
}
