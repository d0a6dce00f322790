// The strict JSON reader: values, a table of bad documents with their descriptions, and the typed
// readers of a record's fields.
#include "base/json.hpp"

#include <gtest/gtest.h>

#include "base/quoted.hpp"

namespace base::json {
namespace {

using nlohmann::json;

// Feeds JSON texts to the parser and compares values, or the full wording of the fault with its
// line and column. Documents that parse are then read through Document and Fields, which find a
// value by its JSON pointer and can still say where in the text it stood. Expected columns are
// therefore byte counts into the literal beside them, and changing a literal, even by a space,
// moves them.
TEST(JsonParse, ValuesKeepTheirKinds) {
    auto v = parse(R"( {"b": [1, -2, 2.5, "x\u00e9", true, null], "a": {}} )");
    ASSERT_TRUE(v) << v.error().to_string();
    EXPECT_TRUE((*v)["b"][0].is_number_unsigned());
    EXPECT_TRUE((*v)["b"][1].is_number_integer());
    // The library's is_number_integer is true of unsigned numbers as well, so this check is the
    // one that shows -2 was kept as signed.
    EXPECT_FALSE((*v)["b"][1].is_number_unsigned());
    EXPECT_TRUE((*v)["b"][2].is_number_float());
    EXPECT_EQ((*v)["b"][3], "x\xC3\xA9");
    // Members come out ordered by key.
    EXPECT_EQ(v->dump(), R"({"a":{},"b":[1,-2,2.5,"xé",true,null]})");
}

struct BadCase {
    std::string text;
    std::string error;  // the whole description with its position
};

TEST(JsonParse, BadDocuments) {
    // Lines count from one. A fault at a byte gives that byte's column counted from one, so the
    // second brace pair in "{} {}" is at column 4. At the end of the text the column is the number
    // of bytes on the last line: 3 for three spaces, 0 after a newline. A duplicate field is
    // placed at the closing quote of the repeated key, byte 10 in the flat case and 15 in the
    // nested one. The NUL cases pass a length because a string built from a bare literal would
    // stop at the NUL.
    const std::vector<BadCase> cases = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"\n", "EOF while parsing a value at line 2 column 0"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}x", "trailing characters at line 1 column 3"},
        {"1 2", "trailing characters at line 1 column 3"},
        {"{\"a\":1}\n\n  [", "trailing characters at line 3 column 3"},
        {R"({"a":1,"a":2})", "duplicate field `a` at line 1 column 10"},
        {R"({"x":{"a":1,"a":2}})", "duplicate field `a` at line 1 column 15"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {R"({"a")", "EOF while parsing an object at line 1 column 4"},
        {R"({"a":)", "EOF while parsing a value at line 1 column 5"},
        {R"({"a":1)", "EOF while parsing an object at line 1 column 6"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {R"("abc)", "EOF while parsing a string at line 1 column 4"},
        {R"({"a" 1})", "expected `:` at line 1 column 6"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"]", "expected value at line 1 column 1"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"-", "invalid number at line 1 column 1"},
        {"\"\x01\"",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 2"},
        {R"("\q")", "invalid escape at line 1 column 3"},
        {"\"\xFF\"", "invalid unicode code point at line 1 column 2"},
        // The parser reads a NUL byte as the end of the text: what follows must not slip past.
        {std::string("{}\0x", 4), "trailing characters at line 1 column 3"},
        {std::string("{} \0", 4), "trailing characters at line 1 column 4"},
    };
    for (const auto& c : cases) {
        auto v = parse(c.text);
        ASSERT_FALSE(v) << c.text;
        EXPECT_EQ(v.error().to_string(), c.error) << c.text;
    }
}

TEST(JsonParse, EveryDescriptionEndsWithItsPosition) {
    for (const std::string text : {"[[[", "{\"a\":[1,}", "nul", "\"\\u12\"", "{\"a\":1}}"}) {
        auto v = parse(text);
        ASSERT_FALSE(v) << text;
        EXPECT_NE(v.error().to_string().find(" at line 1 column "), std::string::npos);
    }
}

TEST(JsonParse, NestingIsBounded) {
    // The limit is inclusive: max_depth nested lists still parse, and one more is refused. The
    // column expected below is written out as a number, so a change of max_depth needs a matching
    // change there.
    const std::string ok = std::string(max_depth, '[') + std::string(max_depth, ']');
    EXPECT_TRUE(parse(ok));
    const std::string deep = std::string(max_depth + 1, '[') + std::string(max_depth + 1, ']');
    auto v = parse(deep);
    ASSERT_FALSE(v);
    EXPECT_EQ(v.error().to_string(), "recursion limit exceeded at line 1 column 129");
    // Far deeper input fails the same way instead of exhausting the stack.
    EXPECT_FALSE(parse(std::string(1'000'000, '[')));
    EXPECT_FALSE(parse(std::string(100'000, '{') + "\"a\":"));
}

TEST(Document, RecordFaultsCarryTheValuePositions) {
    auto doc = parse_document("{\"items\": [{\"id\": 5, \"x\": null}]}");
    ASSERT_TRUE(doc);
    // A value of the wrong type is placed at its last byte; here the 5 is byte 19 of the text.
    EXPECT_EQ(doc->invalid_type(json::json_pointer("/items/0/id"), "a string").to_string(),
              "invalid type: integer `5`, expected a string at line 1 column 19");
    // An absent field has no place of its own, so the fault points at the closing brace of the
    // record that lacks it, byte 31. The empty pointer below means the root object, which closes
    // at byte 33.
    EXPECT_EQ(doc->missing_field(json::json_pointer("/items/0"), "name").to_string(),
              "missing field `name` at line 1 column 31");
    EXPECT_EQ(doc->missing_field(json::json_pointer(""), "other").to_string(),
              "missing field `other` at line 1 column 33");
}

TEST(DescribeValue, NamesEveryKind) {
    EXPECT_EQ(describe_value(json(nullptr)), "null");
    EXPECT_EQ(describe_value(json(true)), "boolean `true`");
    EXPECT_EQ(describe_value(json(5)), "integer `5`");
    EXPECT_EQ(describe_value(json(-5)), "integer `-5`");
    EXPECT_EQ(describe_value(json(1.5)), "floating point `1.5`");
    EXPECT_EQ(describe_value(json("x")), "string \"x\"");
    // A long string is quoted only up to excerpt_bytes and followed by its full length, which
    // keeps a fault's description short whatever the input.
    EXPECT_EQ(describe_value(json(std::string(5000, 'x'))),
              "string \"" + std::string(base::excerpt_bytes, 'x') + "\"... (5000 bytes)");
    // Containers are named without their contents.
    EXPECT_EQ(describe_value(json::array()), "sequence");
    EXPECT_EQ(describe_value(json::object()), "map");
}

// One record read through every typed reader; each case spoils one field.
TEST(Fields, ReadEachTypeOrNameTheFaultAndItsPlace) {
    struct Case {
        std::string record;
        std::string fault;  // empty: every field reads
    };
    // For a u32, a wrong kind and a wrong range are different faults: 2.5 and null are an invalid
    // type, while -1 and 4294967296 are integers outside the range and so an invalid value.
    // 4294967295 is the largest that reads. Positions are again last bytes: 4294967296 fills bytes
    // 31 to 40, hence column 40.
    const std::vector<Case> cases = {
        {R"({"t":"x","o":"y","b":true,"n":7})", ""},
        {R"({"t":"x","o":null,"b":false,"n":4294967295})", ""},
        {R"({"t":"x","b":true,"n":0})", ""},  // an optional text may be absent
        {R"({"o":"y","b":true,"n":7})", "missing field `t` at line 1 column 24"},
        {R"({"t":5,"o":"y","b":true,"n":7})",
         "invalid type: integer `5`, expected a string at line 1 column 6"},
        {R"({"t":"x","o":[],"b":true,"n":7})",
         "invalid type: sequence, expected a string at line 1 column 15"},
        {R"({"t":"x","o":"y","n":7})", "missing field `b` at line 1 column 23"},
        {R"({"t":"x","o":"y","b":"true","n":7})",
         "invalid type: string \"true\", expected a boolean at line 1 column 27"},
        {R"({"t":"x","o":"y","b":true})", "missing field `n` at line 1 column 26"},
        {R"({"t":"x","o":"y","b":true,"n":-1})",
         "invalid value: integer `-1`, expected u32 at line 1 column 32"},
        {R"({"t":"x","o":"y","b":true,"n":4294967296})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 40"},
        {R"({"t":"x","o":"y","b":true,"n":2.5})",
         "invalid type: floating point `2.5`, expected u32 at line 1 column 33"},
        {R"({"t":"x","o":"y","b":true,"n":null})",
         "invalid type: null, expected u32 at line 1 column 34"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        const auto doc = parse_document(c.record);
        ASSERT_TRUE(doc) << doc.error().to_string();
        const Fields fields(*doc, json::json_pointer());
        const auto t = fields.text("t");
        const auto o = fields.optional_text("o");
        const auto b = fields.boolean("b");
        const auto n = fields.u32("n");
        std::string fault;
        // The pointers refer to errors inside the four results above. A later fault would
        // overwrite an earlier one, which loses nothing because no case spoils more than one
        // field.
        for (const JsonError* e : {t ? nullptr : &t.error(), o ? nullptr : &o.error(),
                                   b ? nullptr : &b.error(), n ? nullptr : &n.error()}) {
            if (e != nullptr) fault = e->to_string();
        }
        EXPECT_EQ(fault, c.fault);
    }
}

TEST(Fields, ReadValuesAndAbsentOptionalsOfAnObject) {
    const auto doc = parse_document(R"({"list": [{"t": "a", "o": null, "b": true, "n": 42}]})");
    ASSERT_TRUE(doc);
    // Names are looked up relative to this pointer, so one document can serve many records.
    const Fields fields(*doc, json::json_pointer("/list/0"));
    EXPECT_EQ(fields.text("t"), "a");
    // Null and absent both succeed with an empty optional; neither counts as an error.
    EXPECT_EQ(fields.optional_text("o").value(), std::nullopt);
    EXPECT_EQ(fields.optional_text("absent").value(), std::nullopt);
    EXPECT_EQ(fields.boolean("b"), true);
    EXPECT_EQ(fields.u32("n"), 42u);
    json::json_pointer at;
    // Besides the value, find reports through its last argument where the member is: the record's
    // own pointer with the name added.
    ASSERT_NE(fields.find("n", Fields::by_name, &at), nullptr);
    EXPECT_EQ(at.to_string(), "/list/0/n");
    EXPECT_EQ(fields.find("missing"), nullptr);
}

// A record written as an array is read by position where the caller allows it, and its faults
// name the element.
TEST(Fields, AnArrayRecordIsReadByPositionOnlyWhenAsked) {
    const auto doc = parse_document(R"([["a", 5]])");
    ASSERT_TRUE(doc);
    const Fields fields(*doc, json::json_pointer("/0"));
    // The number is the element to read when the record is an array. The name then serves only for
    // messages: id appears nowhere in the text.
    EXPECT_EQ(fields.text("id", 0), "a");
    ASSERT_FALSE(fields.text("name", 1));
    EXPECT_EQ(fields.text("name", 1).error().to_string(),
              "invalid type: integer `5`, expected a string at line 1 column 8");
    // The array has two elements, so index 3 is past its end. That is an empty optional here, but
    // for the required text at index 2 it is a missing field, placed at the inner closing bracket,
    // byte 9.
    EXPECT_EQ(fields.optional_text("icon", 3).value(), std::nullopt);
    ASSERT_FALSE(fields.text("extra", 2));
    EXPECT_EQ(fields.text("extra", 2).error().to_string(),
              "missing field `extra` at line 1 column 9");
    // By name only: an array has no named members.
    ASSERT_FALSE(fields.text("id"));
    // The description is the wording alone; to_string is what adds the position.
    EXPECT_EQ(fields.text("id").error().description, "missing field `id`");
}

}  // namespace
}  // namespace base::json
