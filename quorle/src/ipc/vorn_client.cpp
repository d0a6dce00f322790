// The window manager's client.
#include "ipc/vorn_client.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/unix_socket.hpp"
#include "text.hpp"

namespace quorle::ipc {

namespace json = base::json;
using Json = nlohmann::json;
using Pointer = Json::json_pointer;

namespace {

// A reply together with the document it was read from, whose positions name the place of a
// fault found later in "data".
struct Exchange {
    // Kept whole beside the response because `response.data` is a separate copy of the "data"
    // value, and a copy alone could not tell where in the line a fault sits.
    json::Document document;
    VornResponse response;
};

using Fault = std::unexpected<json::JsonError>;

// `option` is SO_RCVTIMEO or SO_SNDTIMEO, which take the same timeval. The kernel reads an
// all-zero timeval as no time-out at all, so a zero `timeout` would let a call block without
// limit.
Result<void> set_timeout(int fd, int option, std::chrono::milliseconds timeout) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(timeout).count();
    // The microsecond part has to stay below one million, hence the split: 1500 ms is 1'500'000
    // us, giving 1 s and 500'000 us, and the default 5000 ms gives 5 s and 0 us.
    const timeval tv{.tv_sec = static_cast<time_t>(us / 1'000'000),
                     .tv_usec = static_cast<suseconds_t>(us % 1'000'000)};
    if (::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) != 0) return fail_os(errno);
    return {};
}

json::Parsed<VornResponse> read_response(const json::Document& doc) {
    const Pointer top;
    if (!doc.value.is_object()) return Fault(doc.invalid_type(top, "struct VornResponse"));
    const json::Fields fields(doc, top);
    auto success = fields.boolean("success");
    if (!success) return Fault(success.error());
    // The type of "data" is not checked, since it depends on the command. `read_windows` judges it
    // later for a window list.
    const Json* data = fields.find("data");
    auto error = fields.optional_text("error");
    if (!error) return Fault(error.error());
    return VornResponse{
        .success = *success,
        .data = data != nullptr && !data->is_null() ? std::optional(*data) : std::nullopt,
        .error = std::move(*error)};
}

// `where` points at one list element, such as /data/0, so faults name that window. Members are
// checked in a fixed order and the first fault ends the reading: a window with neither "id" nor
// "title" is reported for "id".
json::Parsed<WindowInfo> read_window(const json::Document& doc, const Pointer& where) {
    const json::Fields fields(doc, where);
    if (!fields.record().is_object()) return Fault(doc.invalid_type(where, "struct WindowInfo"));
    auto id = fields.u32("id");
    if (!id) return Fault(id.error());
    auto title = fields.text("title");
    if (!title) return Fault(title.error());
    auto class_name = fields.optional_text("class");
    if (!class_name) return Fault(class_name.error());
    auto instance = fields.optional_text("instance");
    if (!instance) return Fault(instance.error());
    auto workspace = fields.u32("workspace");
    if (!workspace) return Fault(workspace.error());
    auto focused = fields.boolean("focused");
    if (!focused) return Fault(focused.error());
    return WindowInfo{.id = *id,
                      .title = std::move(*title),
                      .class_name = std::move(*class_name),
                      .instance = std::move(*instance),
                      .workspace = *workspace,
                      .focused = *focused};
}

json::Parsed<std::vector<WindowInfo>> read_windows(const json::Document& doc,
                                                   const Pointer& where) {
    // `at` throws when nothing is at `where`, so the caller must know the value exists.
    // `read_window_list` makes sure by returning early when there is no data.
    const Json& list = doc.value.at(where);
    if (!list.is_array()) return Fault(doc.invalid_type(where, "a sequence"));
    std::vector<WindowInfo> windows;
    windows.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Appending the index extends the pointer: /data and 2 give /data/2. One malformed window
        // fails the whole list, so no partial list is returned.
        auto window = read_window(doc, where / i);
        if (!window) return Fault(window.error());
        windows.push_back(std::move(*window));
    }
    return windows;
}

// The reply in `line`: its UTF-8, its JSON and its record checked, and an error reported.
Result<Exchange> read_exchange(std::string_view line) {
    // Checked before parsing, so the excerpt quoted by `parse_failed` is taken only from valid
    // UTF-8.
    if (auto text = base::require_utf8(line); !text) return std::unexpected(text.error());
    const auto parse_failed = [&](const json::JsonError& fault) {
        return std::unexpected(
            Error(fault.to_string())
                .context("Failed to parse vorn response: " + quorle::quoted_excerpt(line)));
    };
    auto document = json::parse_document(line);
    if (!document) return parse_failed(document.error());
    auto response = read_response(*document);
    if (!response) return parse_failed(response.error());
    // Both conditions are needed: an error text beside a true "success" is ignored, and a false
    // "success" without a text goes through for the caller to see.
    if (!response->success && response->error) return fail("vorn error: " + *response->error);
    return Exchange{std::move(*document), std::move(*response)};
}

}  // namespace

Result<VornResponse> read_vorn_reply(std::string_view line) {
    auto exchanged = read_exchange(line);
    if (!exchanged) return std::unexpected(exchanged.error());
    return std::move(exchanged->response);
}

Result<std::vector<WindowInfo>> read_window_list(std::string_view line) {
    auto exchanged = read_exchange(line);
    if (!exchanged) return std::unexpected(exchanged.error());
    if (!exchanged->response.data) return std::vector<WindowInfo>{};
    // Read from the document and not from `response.data`, so that positions in faults refer to
    // the whole reply line.
    auto windows = read_windows(exchanged->document, Pointer("/data"));
    if (!windows) {
        return std::unexpected(
            Error(windows.error().to_string()).context("Failed to parse window list"));
    }
    return std::move(*windows);
}

// For "focus_window" and {"id":7} this gives {"command":"focus_window","args":{"id":7}}. `dump`
// escapes line breaks inside strings, so the result is always a single line, but it throws on text
// that is not valid UTF-8.
std::string vorn_request_line(std::string_view command, const std::optional<Json>& args) {
    // Written by hand: a JSON object orders its members by name, which would put "args" first.
    std::string line = R"({"command":)" + Json(std::string(command)).dump();
    if (args) line += R"(,"args":)" + args->dump();
    line += '}';
    return line;
}

std::string VornClient::socket_path() {
    return base::runtime_socket_path("vorn.sock");
}

bool VornClient::is_available() {
    struct stat info {};
    // A socket file left behind without a listener counts too, so true does not promise that
    // `connect` will succeed.
    return ::stat(socket_path().c_str(), &info) == 0;
}

Result<void> VornClient::connect() {
    const std::string path = socket_path();
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return fail("vorn socket not found at " + quorle::quoted(path));
    const std::string failed = "Failed to connect to vorn at " + quorle::quoted(path);
    auto fd = base::connect_trusted(path);
    if (!fd) return std::unexpected(fd.error().context(failed));
    // The new descriptor is still held only by `fd` here, so a failure closes it and leaves
    // `connection_` as it was.
    if (auto ok = set_timeout(fd->get(), SO_RCVTIMEO, timeout_); !ok) return ok;
    if (auto ok = set_timeout(fd->get(), SO_SNDTIMEO, timeout_); !ok) return ok;
    // Nothing after this point returns an error, so the earlier connection is given up only once
    // its replacement is fully set up.
    connection_.reset();
    connection_ = std::move(*fd);
    return {};
}

Result<std::string> VornClient::exchange(std::string_view command,
                                        const std::optional<Json>& args) {
    if (!connected()) return fail("Not connected to vorn");
    // The newline that ends the request is added here, as `vorn_request_line` leaves it out.
    if (auto written = base::write_all(connection_.get(), vorn_request_line(command, args) + '\n');
        !written) {
        return std::unexpected(written.error());
    }
    // SO_RCVTIMEO bounds each read only; a reply trickling in a byte at a time would never time
    // out, so the whole line gets one deadline.
    auto line = base::read_line(connection_.get(), max_vorn_reply_bytes,
                          std::chrono::steady_clock::now() + timeout_);
    if (!line) return std::unexpected(line.error());
    if (line->too_long) {
        return fail(fmt::format("vorn reply is longer than {} bytes", max_vorn_reply_bytes));
    }
    return std::move(line->bytes);
}

Result<VornResponse> VornClient::request(std::string_view command,
                                         const std::optional<Json>& args) {
    auto line = exchange(command, args);
    if (!line) return std::unexpected(line.error());
    return read_vorn_reply(*line);
}

Result<std::vector<WindowInfo>> VornClient::get_windows() {
    // Goes through `exchange` and not `request`, which would hand back the response without the
    // document that `read_window_list` needs to place faults.
    auto line = exchange("get_windows", std::nullopt);
    if (!line) return std::unexpected(line.error());
    return read_window_list(*line);
}

Result<void> VornClient::focus_window(std::uint32_t id) {
    // The nested braces build an object, not an array: id 7 becomes {"id":7}.
    auto reply = request("focus_window", Json{{"id", id}});
    if (!reply) return std::unexpected(reply.error());
    return {};
}

}  // namespace quorle::ipc
