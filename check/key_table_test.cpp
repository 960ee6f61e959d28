// The table of keys against itself and against the README's table under "Keys and mouse", which
// a person reads: every key the shell binds is described there, every key described there is
// bound, and what the README says of holding a key is what the table does.
#include "app/InputBindings.h"

#include <GL/freeglut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace
{
std::string ReadmeText()
{
    std::ifstream in(HARNESS_README);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Split(const std::string& text, const std::string& separator)
{
    std::vector<std::string> parts;
    size_t from = 0;
    for (size_t at; (at = text.find(separator, from)) != std::string::npos; from = at + separator.size())
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// The README's table of keys: each input it names ("Page Up / Page Down" names two) with the
// action of its row.
std::map<std::string, std::string> ReadmeKeyRows(const std::string& readme)
{
    std::map<std::string, std::string> rows;
    const size_t section = readme.find("\n## Keys and mouse\n");
    if (section == std::string::npos)
        return rows;
    std::istringstream lines(readme.substr(section + 1));
    std::string line;
    std::getline(lines, line); // the heading
    while (std::getline(lines, line) && (line.empty() || line[0] != '#'))
    {
        if (line.rfind("| ", 0) != 0 || line.rfind("| input |", 0) == 0)
            continue;
        const size_t end = line.find(" | ", 2);
        if (end == std::string::npos)
            continue;
        std::string action = line.substr(end + 3);
        if (action.size() >= 2 && action.compare(action.size() - 2, 2, " |") == 0)
            action.resize(action.size() - 2);
        for (const std::string& input : Split(line.substr(2, end - 2), " / "))
            rows[input] = action;
    }
    return rows;
}

std::set<std::string> BoundNames()
{
    std::set<std::string> names;
    for (const KeyLine& line : Keys())
        for (const KeyBinding& binding : line.bindings)
            if (binding.name != nullptr)
                names.insert(binding.name);
    return names;
}

// F1's help as one text.
std::string HelpText()
{
    std::string text;
    for (const KeyLine& line : Keys())
        text += std::string(line.keys) + " " + line.action + "\n";
    return text;
}

// The README's "Shift + left drag" as the help spells it.
std::string WithoutSpacesAroundPlus(std::string text)
{
    for (size_t at; (at = text.find(" + ")) != std::string::npos;)
        text.replace(at, 3, "+");
    return text;
}

// A key found before another of the same code shadows it: the second would never act.
TEST(KeyTable, BindsEachKeyOnce)
{
    std::map<int, std::string> seen;
    for (const KeyLine& line : Keys())
        for (const KeyBinding& binding : line.bindings)
        {
            if (binding.name == nullptr)
                continue;
            const auto [at, first] = seen.emplace(binding.key, binding.name);
            EXPECT_TRUE(first) << binding.name << " binds the code of " << at->second << " again";
            EXPECT_EQ(KeyBindingOf(binding.key), &binding) << binding.name;
        }
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(KeyBindingOf('Z'), nullptr) << "upper-case letters are the test's";
    EXPECT_EQ(KeyBindingOf(k_specialKey + GLUT_KEY_F3), nullptr);
}

TEST(KeyTable, TheReadmeDescribesEveryBoundKeyAndBindsEveryKeyItDescribes)
{
    const std::map<std::string, std::string> readme = ReadmeKeyRows(ReadmeText());
    ASSERT_FALSE(readme.empty()) << "no table under \"## Keys and mouse\" in " << HARNESS_README;
    const std::set<std::string> bound = BoundNames();
    for (const std::string& name : bound)
        EXPECT_EQ(readme.count(name), 1u) << name << " is bound but not in the README's table of keys";

    // What is not a key of its own is the mouse or a key with a modifier, which the help names in
    // the line of the key or of the mouse.
    const std::string help = HelpText();
    for (const auto& [input, action] : readme)
    {
        if (bound.count(input))
            continue;
        const bool mouseOrChord = input.find("drag") != std::string::npos ||
                                  input.find("wheel") != std::string::npos ||
                                  input.find(" + ") != std::string::npos;
        EXPECT_TRUE(mouseOrChord) << "the README describes the key " << input
                                  << ", which the table does not bind";
        EXPECT_NE(help.find(WithoutSpacesAroundPlus(input)), std::string::npos)
            << input << " is in the README's table but not in the key help:\n"
            << help;
    }
}

TEST(KeyTable, TheReadmeSaysWhichKeysRepeatWhileHeld)
{
    std::string readme = ReadmeText();
    const std::map<std::string, std::string> rows = ReadmeKeyRows(readme);
    std::replace(readme.begin(), readme.end(), '\n', ' ');
    for (const KeyLine& line : Keys())
        for (const KeyBinding& binding : line.bindings)
            if (binding.name != nullptr && binding.held == WhenHeld::Repeats)
            {
                const auto row = rows.find(binding.name);
                ASSERT_NE(row, rows.end()) << binding.name;
                EXPECT_NE(row->second.find("held"), std::string::npos)
                    << binding.name << " repeats while held, which its row does not say: " << row->second;
            }

    const std::string before = "A held key that toggles or launches something (";
    const size_t from = readme.find(before);
    ASSERT_NE(from, std::string::npos) << "the README no longer lists the keys that act once while held";
    const size_t to = readme.find(')', from + before.size());
    ASSERT_NE(to, std::string::npos);
    const std::vector<std::string> once =
        Split(readme.substr(from + before.size(), to - from - before.size()), ", ");
    EXPECT_GT(once.size(), 1u);
    for (const std::string& name : once)
    {
        const KeyBinding* binding = nullptr;
        for (const KeyLine& line : Keys())
            for (const KeyBinding& b : line.bindings)
                if (b.name != nullptr && name == b.name)
                    binding = &b;
        ASSERT_NE(binding, nullptr) << "the README says " << name
                                    << " acts once while held; the table binds no such key";
        EXPECT_EQ(binding->held, WhenHeld::ActsOnce)
            << name << " repeats while held, though the README says it acts once";
    }
}
} // namespace
