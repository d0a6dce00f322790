// The compact entry list: what goes in comes out (texts, absent fields, data of every JSON kind),
// appending after a sort, and reordering; and, through the popup's state, that run, drun and
// script modes over fixtures list the same entries in the same order and activate the same
// commands as they always did.
#include "modes/entries.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app.hpp"
#include "entry_support.hpp"
#include "modes/drun.hpp"
#include "modes/run.hpp"
#include "modes/script.hpp"
#include "quorle_testing/files.hpp"
#include "support.hpp"

namespace quorle::modes {
namespace {

using Json = nlohmann::json;
using quorle_testing::TempDir;
using quorle_testing::write_file;

// Entries go through one at a time and are read back two ways: by field accessor, and as a rebuilt
// Item. The third item has texts that are present but empty, which must not come back as absent
// ones like those of the first.
TEST(Entries, GiveBackWhatWasAdded) {
    const std::vector<Item> items = {
        Item{.id = "run-name", .name = "run-name", .data = nullptr},
        Item{.id = "firefox",
             .name = "Firefox",
             .description = "Browse the web",
             .icon = "firefox",
             .data = Json{{"exec", "firefox %u"}, {"path", "/usr/share/applications/f.desktop"}}},
        Item{.id = "", .name = "", .description = "", .icon = "", .data = Json::array()},
        Item{.id = "n", .name = "numbers", .data = Json{{"u", 7}, {"i", -3}, {"f", 2.5}, {"z", 0}}},
        Item{.id = "s", .name = "só ünïcode ✓", .icon = "i", .data = Json("text")},
        Item{.id = "d", .name = "deep", .data = Json{{"a", {{"b", {true, false, nullptr}}}}}},
    };
    const Entries entries = testing::entries_of(items);
    ASSERT_EQ(entries.size(), items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& want = items[i];
        EXPECT_EQ(entries.id(i), want.id) << i;
        EXPECT_EQ(entries.name(i), want.name) << i;
        EXPECT_EQ(entries.description(i), want.description) << i;
        EXPECT_EQ(entries.icon(i), want.icon) << i;
        const Item got = entries.item(i);
        // nlohmann::json compares numbers by value across kinds, so 0 equals 0.0 here. Only the
        // dump below tells them apart, as "0" and "0.0".
        EXPECT_EQ(got, want) << i;
        // The same JSON form, member kinds included ("-3" stays negative, 2.5 a fraction).
        EXPECT_EQ(got.to_json().dump(), want.to_json().dump()) << i;
    }
    // An empty array has no members to show for itself, so its kind is checked directly: it must
    // not collapse into the null that stands for no data.
    EXPECT_TRUE(entries.data(2).is_array());
    EXPECT_TRUE(entries.data(0).is_null());
    EXPECT_TRUE(entries.data(3).at("i").is_number_integer());
    EXPECT_TRUE(entries.data(3).at("f").is_number_float());
}

// Keywords lie after an entry's data; entries without them are unchanged, and sorting and
// copying keep them with their entry.
TEST(Entries, KeywordsStayWithTheirEntry) {
    Entries entries;
    // Data goes in as JSON text and is read back parsed, as the comparisons with Json objects
    // below show.
    entries.add(EntryTexts{.id = "v", .name = "Vim", .keywords = "Vim;Text;editor;"},
                R"({"exec":"vim"})");
    entries.add(EntryTexts{.id = "x", .name = "XTerm"}, R"({"exec":"xterm"})");
    entries.add(EntryTexts{.id = "e", .name = "Écrire", .keywords = "éditeur"});
    // Empty keywords next to XTerm's absent ones: the first must read back as "", the second as
    // nullopt.
    entries.add(EntryTexts{.id = "n", .name = "None", .keywords = ""});
    // The comparator receives positions and looks names up in the list being sorted, so those
    // positions must keep meaning the same entries until the last comparison is done.
    entries.stable_sort([&](std::uint32_t a, std::uint32_t b) {
        return entries.name(a) > entries.name(b);
    });
    // Copied after the sort, so the copy has to carry the new order as well as the texts.
    const Entries copy = entries;
    // Without the cast the two pointers would have different types and the braced list could not
    // be deduced.
    for (const Entries* list : {static_cast<const Entries*>(&entries), &copy}) {
        ASSERT_EQ(list->size(), 4U);
        // By bytes, descending: "É" is above every ASCII letter.
        EXPECT_EQ(list->name(0), "Écrire");
        EXPECT_EQ(list->keywords(0), "éditeur");
        // In UTF-8 "é" is the bytes C3 A9, both above 7F. Absent keywords, checked further down,
        // count as ASCII.
        EXPECT_FALSE(list->keywords_are_ascii(0));
        EXPECT_TRUE(list->data(0).is_null());
        EXPECT_EQ(list->name(1), "XTerm");
        EXPECT_EQ(list->keywords(1), std::nullopt);
        EXPECT_TRUE(list->keywords_are_ascii(1));
        EXPECT_EQ(list->data(1), (Json{{"exec", "xterm"}}));
        EXPECT_EQ(list->name(2), "Vim");
        EXPECT_EQ(list->keywords(2), "Vim;Text;editor;");
        EXPECT_TRUE(list->keywords_are_ascii(2));
        EXPECT_EQ(list->data(2), (Json{{"exec", "vim"}}));
        EXPECT_EQ(list->name(3), "None");
        EXPECT_EQ(list->keywords(3), "");
    }
}

// A text arriving in pieces (a list mode line) becomes an entry of its own once it ends, beside
// entries added whole; a dropped one leaves nothing behind; copies keep everything.
TEST(Entries, APendingTextBecomesAnEntryOrNothing) {
    Entries entries;
    entries.add(EntryTexts{.id = "first", .name = "first"});
    // The pieces are joined exactly as they come, so the spaces between words are those at the
    // ends of the first two pieces.
    for (const char* piece : {"a long ", "line in ", "pieces"}) entries.append_pending(piece);
    EXPECT_EQ(entries.pending(), "a long line in pieces");
    // Text still pending is not counted as an entry; the size grows when add_pending() closes it.
    EXPECT_EQ(entries.size(), 1u);
    entries.add_pending(true);
    // Dropped before the next whole entry is added, so that "last" must land at position 2 with
    // none of this text in it.
    entries.append_pending("dropped");
    entries.drop_pending();
    EXPECT_EQ(entries.pending(), "");
    entries.add(EntryTexts{.id = "last", .name = "last"});
    const Entries copy = entries;
    for (const Entries* list : {static_cast<const Entries*>(&entries), &copy}) {
        ASSERT_EQ(list->size(), 3u);
        EXPECT_EQ(list->name(0), "first");
        EXPECT_EQ(list->name(1), "a long line in pieces");
        // A text that arrived in pieces serves as both id and name.
        EXPECT_EQ(list->id(1), "a long line in pieces");
        EXPECT_TRUE(list->name_is_ascii(1));
        EXPECT_EQ(list->description(1), std::nullopt);
        EXPECT_TRUE(list->data(1).is_null());
        EXPECT_EQ(list->name(2), "last");
    }
}

TEST(Entries, AppendAfterSortingAndDropWhenReordering) {
    Entries entries;
    for (const char* name : {"c", "a", "b"}) {
        // The tag is the name's first byte, 99 for "c", so a tag read after the sort shows whether
        // it moved with its entry.
        entries.add(EntryTexts{.id = name, .name = name}, {}, static_cast<std::uint32_t>(*name));
    }
    entries.stable_sort(
        [&](std::uint32_t x, std::uint32_t y) { return entries.name(x) < entries.name(y); });
    // A stream keeps adding after the list was sorted and shown.
    entries.add(EntryTexts{.id = "id-z", .name = "z", .description = "last"});
    std::vector<std::string> names;
    for (std::size_t i = 0; i < entries.size(); ++i) names.emplace_back(entries.name(i));
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b", "c", "z"}));
    EXPECT_EQ(entries.tag(0), std::uint32_t{'a'});
    EXPECT_EQ(entries.tag(2), std::uint32_t{'c'});
    EXPECT_EQ(entries.id(3), "id-z");
    EXPECT_EQ(entries.description(3), "last");
    // The description given to "z" must not show up on an entry that was added without one.
    EXPECT_EQ(entries.description(0), std::nullopt);

    // These are positions in the current order a, b, c, z, listed in the order wanted: 3 gives z,
    // 1 gives b. Positions left out, here a and c, are dropped.
    const std::vector<std::uint32_t> keep = {3, 1};
    entries.reorder(keep);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries.name(0), "z");
    EXPECT_EQ(entries.name(1), "b");
    EXPECT_EQ(entries.tag(1), std::uint32_t{'b'});
}

TEST(Entries, StableSortKeepsTheOrderOfEqualEntries) {
    Entries entries;
    for (const char* name : {"b", "a", "b", "a"}) {
        // The id takes the size before the entry is added, giving b0, a1, b2, a3. Among equal
        // names the number records arrival, so a1 must stay ahead of a3 and b0 ahead of b2.
        entries.add(
            EntryTexts{.id = std::string(name) + std::to_string(entries.size()), .name = name});
    }
    entries.stable_sort(
        [&](std::uint32_t x, std::uint32_t y) { return entries.name(x) < entries.name(y); });
    std::vector<std::string> ids;
    for (std::size_t i = 0; i < entries.size(); ++i) ids.emplace_back(entries.id(i));
    EXPECT_EQ(ids, (std::vector<std::string>{"a1", "a3", "b0", "b2"}));
}

// ---- Modes over fixtures, as the popup lists and activates them ----------------------------

// One entry as expected: its texts, its data in compact JSON.
struct Expected {
    std::string id;
    std::string name;
    // An empty optional means the field is absent, which is not the same as "".
    std::optional<std::string> description;
    std::optional<std::string> icon;
    // Json objects keep their keys sorted, so the text here must list keys alphabetically: a
    // script's n, x, k is expected as k, n, x.
    std::string data;
};

// Owning the mode makes a case move-only, which is why the cases are pushed one by one rather than
// given as an initializer list.
struct ModeCase {
    std::string what;
    std::unique_ptr<Mode> mode;
    std::vector<Expected> entries;
    std::string query;  // typed before Enter
    Action action;      // what Enter on the first match gives
};

// A failed ASSERT in here returns from this helper alone; the calling test carries on with the
// same case.
void expect_listing(const Mode& mode, const std::vector<Expected>& expected,
                    const std::string& what) {
    const std::vector<Item> items = testing::items_of(mode);
    ASSERT_EQ(items.size(), expected.size()) << what;
    for (std::size_t i = 0; i < items.size(); ++i) {
        EXPECT_EQ(items[i].id, expected[i].id) << what << " #" << i;
        EXPECT_EQ(items[i].name, expected[i].name) << what << " #" << i;
        EXPECT_EQ(items[i].description, expected[i].description) << what << " #" << i;
        EXPECT_EQ(items[i].icon, expected[i].icon) << what << " #" << i;
        EXPECT_EQ(items[i].data.dump(), expected[i].data) << what << " #" << i;
    }
}

TEST(ModeEntries, RunDrunAndScriptListAndActivateAsBefore) {
    TempDir dir;
    const std::string a = (dir / "a").string();
    const std::string b = (dir / "b").string();
    write_file(dir / "a/tool", "", 0755);
    write_file(dir / "b/tool", "", 0755);  // shadowed by a's
    write_file(dir / "b/Zed", "", 0755);
    write_file(dir / "b/abc", "", 0755);
    // Executable but with a leading dot, and the next file is plain but without the execute bit:
    // neither may be listed.
    write_file(dir / "a/.hidden", "", 0755);
    write_file(dir / "a/readme", "", 0644);
    write_file(dir / "b/my tool", "", 0755);
    auto run = std::make_unique<RunMode>();
    // Directory order decides between the two tools: a comes first, so the expected path of "tool"
    // lies in a.
    run->scan(a + ":" + b);

    const std::string apps = (dir / "apps").string();
    // The field code goes, and so does the space before it: "zebra %U" becomes "zebra".
    write_file(dir / "apps/zebra.desktop",
               "[Desktop Entry]\nName=Zebra\nExec=zebra %U\nComment=Stripes\nIcon=zeb\n");
    // Removing %f leaves the two spaces before it and the one after, so the expected command has
    // three spaces in a row. The subdirectory does not appear in the expected id.
    write_file(dir / "apps/sub/editor.desktop",
               "[Desktop Entry]\nName=editor\nExec=edit  %f --new\n");
    write_file(dir / "apps/gone.desktop", "[Desktop Entry]\nName=Gone\nExec=g\nHidden=true\n");
    // A doubled percent sign stands for a literal one, so the command ends in "100%".
    write_file(dir / "apps/apple.desktop", "[Desktop Entry]\nName=Apple\nExec=apple 100%%\n");
    auto drun = std::make_unique<DrunMode>(std::vector<std::string>{apps});
    ASSERT_TRUE(drun->load());

    // The third item uses the array form, read by position as id, name, description, icon, data.
    // The quoted EOF keeps the shell from expanding anything in the JSON.
    write_file(dir / "script", R"(#!/bin/sh
cat <<'EOF'
{"items": [{"id": "2", "name": "Second", "data": {"n": -1, "x": 1.5, "k": [1, "two"]}},
           {"id": "1", "name": "First", "description": "one", "icon": "i1"},
           ["3", "Third", null, null, 42]]}
EOF
)",
               0755);
    const std::string source = (dir / "script").string();
    auto script = std::make_unique<ScriptMode>(source);
    ASSERT_TRUE(script->load());
    // Has to succeed after load() and before the entries are listed.
    ASSERT_TRUE(finish_loading(*script));

    std::vector<ModeCase> cases;
    // Names are in byte order, so "Zed" precedes "abc". The query "myt" matches across the space
    // in "my tool", and the launched command is quoted to stay one shell word while the name is
    // not.
    cases.push_back({"run",
                     std::move(run),
                     {{"Zed", "Zed", {}, {}, R"({"path":")" + b + R"(/Zed"})"},
                      {"abc", "abc", {}, {}, R"({"path":")" + b + R"(/abc"})"},
                      {"my tool", "my tool", {}, {}, R"({"path":")" + b + R"(/my tool"})"},
                      {"tool", "tool", {}, {}, R"({"path":")" + a + R"(/tool"})"}},
                     "myt",
                     Action{Action::Launch{"'my tool'", "my tool"}}});
    // By bytes "Zebra" would come before "editor"; here it is expected last. The launched command
    // equals the exec text in the entry's data.
    cases.push_back({"drun",
                     std::move(drun),
                     {{"apple",
                       "Apple",
                       {},
                       {},
                       R"({"exec":"apple 100%","path":")" + apps + R"(/apple.desktop"})"},
                      {"editor",
                       "editor",
                       {},
                       {},
                       R"({"exec":"edit   --new","path":")" + apps + R"(/sub/editor.desktop"})"},
                      {"zebra", "Zebra", "Stripes", "zeb",
                       R"({"exec":"zebra","path":")" + apps + R"(/zebra.desktop"})"}},
                     "edi",
                     Action{Action::Launch{"edit   --new", "editor"}}});
    // Script entries keep the order the script printed them in. Activation hands back the whole
    // item, with absent fields written as null, together with the script's path.
    cases.push_back(
        {"script",
         std::move(script),
         {{"2", "Second", {}, {}, R"({"k":[1,"two"],"n":-1,"x":1.5})"},
          {"1", "First", "one", "i1", "null"},
          {"3", "Third", {}, {}, "42"}},
         "sec",
         Action{Action::Custom{Json::parse(
             R"({"item":{"data":{"k":[1,"two"],"n":-1,"x":1.5},"description":null,"icon":null,)"
             R"("id":"2","name":"Second"},"script":")" +
             source + R"("})")}}});

    for (auto& c : cases) {
        // Must run before the mode is moved into the App, since c.mode is null afterwards.
        expect_listing(*c.mode, c.entries, c.what);
        App app(std::move(c.mode));
        for (const char ch : c.query) {
            app.handle_key(
                vorntk_x11::KeyEvent{.key = vorntk_x11::Key::from_char(ch), .pressed = true});
        }
        // Enter acts on the first match, so the typed query has to leave at least one.
        ASSERT_FALSE(app.filtered_items().empty()) << c.what;
        app.handle_key(vorntk_x11::KeyEvent{
            .key = vorntk_x11::Key::named(vorntk_x11::KeyKind::Return), .pressed = true});
        EXPECT_TRUE(app.should_quit) << c.what;
        const auto action = app.take_result_action();
        ASSERT_TRUE(action) << c.what;
        EXPECT_EQ(*action, c.action) << c.what;
        // Value equality would let an integer pass for an equal fraction, so the dumps are
        // compared too. Launch actions hold no JSON and skip this.
        if (const auto* custom = std::get_if<Action::Custom>(&action->kind)) {
            EXPECT_EQ(custom->value.dump(), std::get<Action::Custom>(c.action.kind).value.dump());
        }
    }
}

}  // namespace
}  // namespace quorle::modes
