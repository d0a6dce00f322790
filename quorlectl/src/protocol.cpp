// What quorlectl and the launcher daemon agree on.
#include "protocol.hpp"

#include <nlohmann/json.hpp>

#include <cstdlib>

#include "base/utf8.hpp"

namespace quorlectl {
namespace {

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

nlohmann::json request(const ControlCommand& command) {
    return std::visit(
        Overloaded{
            [](const Show& show) {
                nlohmann::json source = nullptr;
                if (show.source) source = *show.source;
                return nlohmann::json{{"command", "show"},
                                      {"args", {{"mode", show.mode}, {"source", source}}}};
            },
            [](const Hide&) {
                return nlohmann::json{{"command", "hide"}};
            },
            [](const Toggle& toggle) {
                return nlohmann::json{{"command", "toggle"}, {"args", {{"mode", toggle.mode}}}};
            },
            [](const Status&) {
                return nlohmann::json{{"command", "status"}};
            },
        },
        command);
}

}  // namespace

std::filesystem::path socket_path() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path dir =
        runtime != nullptr && base::utf8::is_valid(runtime) ? runtime : "/tmp";
    // Joining to an empty path yields the bare relative name.
    return dir / "quorle.sock";
}

std::string request_line(const ControlCommand& command) {
    // The command line was checked for UTF-8, so nothing needs replacing; replacing rather than
    // throwing keeps the writer total all the same.
    return request(command).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace quorlectl
