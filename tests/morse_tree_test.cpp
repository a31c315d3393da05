// The Morse tree: its build from the code table and the walks the CW decoder takes through it.
#include <gtest/gtest.h>

#include <string>

#include "decoding/morse_tree.h"
#include "machine/console.h"
#include "support/test_machine.h"

namespace {

// The start-up sequence: a root, then the build.
void BuildTreeAsAtStartUp() {
  test_support::ResetMachine();
  MorseNodeCount = 0;
  NewMorseNode(TreeRoot);
  machine::ClearScreen();
  BuildMorseTree();
}

// Follows dots and dashes from the root; nullptr when a child is missing on the way.
const MorseNode* Walk(const std::string& elements) {
  const MorseNode* node = TreeRoot;
  for (char e : elements) {
    if (node == nullptr) return nullptr;
    node = (e == '-') ? node->DashChild : node->DotChild;
  }
  return node;
}

// Every node reachable from `node`.
int CountReachable(const MorseNode* node) {
  if (node == nullptr) return 0;
  return 1 + CountReachable(node->DotChild) + CountReachable(node->DashChild);
}

TEST(MorseTree, BuildTakes55NodesAndShowsTheCountOnRow2) {
  BuildTreeAsAtStartUp();
  EXPECT_EQ(MorseNodeCount, 55);
  EXPECT_EQ(CountReachable(TreeRoot), 55);
  EXPECT_EQ(TreeRoot, &MorseNodeStore[0]);
  const std::string row2 = test_support::ScreenRow(2);
  EXPECT_EQ(row2.substr(70, 2), "55");
  EXPECT_EQ(row2.substr(72), std::string(8, ' '));
}

TEST(MorseTree, WalksReachTheirCharacters) {
  BuildTreeAsAtStartUp();
  struct Case {
    const char* elements;
    uint8_t character;
  };
  const Case cases[] = {
      {"", '='},          {".-", 'A'},     {"-...", 'B'},   {"--..", 'Z'},    {".", 'E'},
      {"-", 'T'},         {"-...-", '-'},  {"..--", 13},    {"..--..", '?'},  {"-----", '0'},
      {".----", '1'},     {"....-", '4'},  {"-..-.", '/'},  {".-..-.", '"'},  {".----.", '\''},
      {"--..--", ','},    {".-.-.-", '.'}, {"---...", ':'}, {"-.-.-.", ';'},  {"....", 'H'},
      {"--.-", 'Q'},      {"-.--", 'Y'},   {"...-", 'V'},   {"..---", '2'},
  };
  for (const Case& c : cases) {
    const MorseNode* node = Walk(c.elements);
    ASSERT_NE(node, nullptr) << c.elements;
    EXPECT_EQ(node->Character, c.character) << c.elements;
  }
}

TEST(MorseTree, InnerNodesWithoutACharacterHoldASpace) {
  BuildTreeAsAtStartUp();
  for (const char* elements : {".-..-", "--..-", ".-.-", ".-.-.", "----", "---.", "-.-.-", "..--."}) {
    const MorseNode* node = Walk(elements);
    ASSERT_NE(node, nullptr) << elements;
    EXPECT_EQ(node->Character, ' ') << elements;
  }
}

TEST(MorseTree, SequencesOutsideTheTableHaveNoNode) {
  BuildTreeAsAtStartUp();
  // The dollar sign's seven elements are skipped; so is everything of seven or more. -..-..
  // ends at the missing dot child of the slash's node.
  for (const char* elements : {"...-..-", "-.-.--.", ".......", "-------", "-..-..", "......",
                               "-.-..", "--.--", ".-.-.."}) {
    EXPECT_EQ(Walk(elements), nullptr) << elements;
  }
  const MorseNode* slash = Walk("-..-.");
  ASSERT_NE(slash, nullptr);
  EXPECT_EQ(slash->DotChild, nullptr);
}

TEST(MorseTree, TableEntriesOfSevenOrMoreElementsStayOutOfTheTree) {
  // Characters 33 to 90 that the build skips: their count byte is 7 or more.
  for (char c : std::string("!#$%&()*+<>@")) {
    EXPECT_GE(PatternArray[uint8_t(c)] >> 8, 7) << c;
  }
  EXPECT_EQ(PatternArray[uint8_t('$')], 0x0712);
  EXPECT_EQ(PatternArray[uint8_t('=')], 0x0000);
}

}  // namespace
