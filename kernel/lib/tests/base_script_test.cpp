// The base package's natives as scripts call them, one table of cases per
// family, each run twice: as is, and with a full collection at every
// allocation.
#include <string>
#include <vector>

#include "kernel/lib/tests/base_fixture.h"

namespace {

// Integers here run from -1073741824 to 1073741823. In the third case the argument of abs takes in
// the subtraction, so abs gets -1073741824, whose opposite does not fit and comes back unchanged;
// had abs been applied first, the result would be 1073741822. A nil operand makes max, min and abs
// give nil instead of being treated as a number.
TEST_F(BaseTest, Maths)
{
  // Floats are often compared through _bits, because ftoa keeps six decimals and cannot show a low
  // bit. Halves round away from zero (2.5 to 3, -2.5 to -3), a nil digit count means 0 and a
  // negative one rounds to tens or hundreds. atan2 takes x before y, the reverse of C: 0.0 1.0
  // gives pi/2. rootn x n behaves as x to the power 1/n, so n = 0.0 gives 0, 1 or inf for x below,
  // at or above 1. modf keeps the sign of the dividend.
  expectCases({
      {"[max 3 7  min 3 7  max (-4) (-9)  abs (-5)  abs 5]", "[7 3 -4 5 5]"},
      {"[max 3 nil  min nil 1  abs nil]", "[nil nil nil]"},
      {"abs (- 1073741823) - 1", "-1073741824"},  // the most negative integer stays
      {"[_bits PIf  _bits Ef]", "[\"40490fdc\" \"402df854\"]"},
      {"[ftoa round 2.5 0  ftoa round (-. 2.5) 0  ftoa round 1234.0 (-2)  ftoa round 1.5 nil]",
       "[\"3.000000\" \"-3.000000\" \"1200.000000\" \"2.000000\"]"},
      {"[ftoa round 3.14159 2  ftoa round 1.005 2  ftoa round 0.5 (-1)]", "[\"3.140000\" \"1.000000\" \"0.000000\"]"},
      {"[strcmp (_bits round 1.2345678 6) (_bits 1.2345678)  strcmp (_bits round 1.2345678 40) (_bits 1.2345678)]",
       "[0 0]"},
      {"[round nil 2  _bits round (-. 0.4) 0  _bits round 0.0 3  _bits round 1.0 (-400)]",
       "[nil \"00000000\" \"00000000\" \"00000000\"]"},
      // beyond 32 bits a value is its own rounding
      {"[ftoa round 3000000000.0 0  ftoa round 1.0e20 (-2)  ftoa round (-. 5000000000.0) 1]",
       "[\"3000000000.000000\" \"100000002004087734272.000000\" \"-4999999488.000000\"]"},
      // the float rule: 0.0 and -0.0 are 0, not a number is nil
      {"[_bits sqrt (-. 1.0)  _bits log (-. 1.0)  _bits acos 2.0  _bits asin (-. 2.0)  _bits modf 1.0 0.0]",
       "[\"nil\" \"nil\" \"nil\" \"nil\" \"nil\"]"},
      {"[ftoa log 0.0  _bits absf (-. 0.0)  _bits sin 0.0  _bits (-. 0.0)]",
       "[\"-inf\" \"00000000\" \"00000000\" \"80000000\"]"},
      // a not-a-number argument reads as 0.0
      {"[_bits maxf (_float 0x3fe00000) (-. 1.0)  _bits cos (_float 0x3fe00000)  _bits minf 1.0 (_float 0x3fe00000)]",
       "[\"00000000\" \"3f800000\" \"00000000\"]"},
      {"[ftoa atan2 0.0 1.0  _bits atan2 1.0 0.0  ftoa pow 0.0 0.0  ftoa pow 2.0 10.0]",
       "[\"1.570796\" \"00000000\" \"1.000000\" \"1024.000000\"]"},
      {"[ftoa rootn 8.0 3.0  _bits rootn 0.5 0.0  ftoa rootn 1.0 0.0  ftoa rootn 2.0 0.0]",
       "[\"2.000000\" \"00000000\" \"1.000000\" \"inf\"]"},
      {"[ftoa modf 7.5 2.0  ftoa modf (-. 7.5) 2.0  ftoa sqr 3.0  ftoa sqrt 2.25  ftoa exp 0.0  ftoa log10 100.0]",
       "[\"1.500000\" \"-1.500000\" \"9.000000\" \"1.500000\" \"1.000000\" \"2.000000\"]"},
      {"[ftoa maxf 1.0 2.0  ftoa minf 1.0 2.0  ftoa absf (-. 3.5)  ftoa cos 0.0  ftoa atan 1.0  ftoa log Ef]",
       "[\"2.000000\" \"1.000000\" \"3.500000\" \"1.000000\" \"0.785398\" \"1.000000\"]"},
      {"[cos nil  pow nil 2.0  pow 2.0 nil  atan2 nil 1.0  modf 1.0 nil  maxf nil 1.0  round nil nil]",
       "[nil nil nil nil nil nil nil]"},
  });
}

// Parsing stops at the first character that does not fit and keeps what came before, so "12abc" is
// 12 and "x" is 0; only a nil argument gives nil. Leading spaces are not skipped, which is why "
// 5" and " 1.5" both read as zero. htoi accepts a 0x or 0X prefix but no sign.
TEST_F(BaseTest, ConversionsBetweenNumbersAndText)
{
  // atof takes a comma as decimal separator, and in these cases an exponent counts only after a
  // fraction: "1e5" is 1.0 while "2.5e2" is 250. The fixed-decimal forms print no minus sign on a
  // result that rounds to zero. ftoa1d 0.05 is "0.0" because the nearest float, 3d4ccccd, loses
  // its bit 0 and becomes 3d4ccccc, just under 0.05.
  expectCases({
      {"[itoa (-5)  itoa 0  itoh 255  itoh (-1)  itoh 0  itoa nil  itoh nil]",
       "[\"-5\" \"0\" \"ff\" \"ffffffff\" \"0\" nil nil]"},
      {R"([atoi "12abc"  atoi "+7"  atoi " 5"  atoi "-42"  atoi "x"  atoi nil])", "[12 7 0 -42 0 nil]"},
      {R"([htoi "0x1F"  htoi "1g"  htoi "-1"  htoi "ff"  htoi "0X10"  htoi nil])", "[31 1 0 255 16 nil]"},
      {R"([ftoa atof "1,5"  ftoa atof "1e5"  ftoa atof "2.5e2"  _bits atof "0.0e5"  _bits atof "-0.0"  ftoa atof "-1.25"])",
       "[\"1.500000\" \"1.000000\" \"250.000000\" \"00000000\" \"00000000\" \"-1.250000\"]"},
      {R"([ftoa atof " 1.5"  atof nil  ftoa atof "x"])", "[\"0.000000\" nil \"0.000000\"]"},
      {"[ftoa nil  ftoa 1.0  ftoa 1.5  ftoa (_float 0x3fe00000)]", "[nil \"1.000000\" \"1.500000\" \"0.000000\"]"},
      // the literal 2.345 is 2.34499979 once bit 0 is cleared
      {"[ftoa2d 1.005  ftoa2d 2.345  ftoa5d 0.1  ftoa1d (-. 0.04)  ftoa2d 0.0  ftoa3d 2.5]",
       "[\"1.00\" \"2.34\" \"0.10000\" \"0.0\" \"0.00\" \"2.500\"]"},
      {"[ftoa1d (-. 2.25)  ftoa4d 3.14159  ftoa2d (_float 0x3fe00000)  ftoa2d nil  ftoa1d 0.05]",
       "[\"-2.3\" \"3.1416\" \"0.00\" nil \"0.0\"]"},
      // beyond 32 bits: the value itself with N decimals
      {"[ftoa5d 100000.0  ftoa1d 1.0e10  ftoa2d (-. 3.0e9)  ftoa3d 2.0e38]",
       "[\"100000.00000\" \"9999998976.0\" \"-3000000000.00\" "
       "\"199999973323304245649642097591095132160.000\"]"},
  });
}

// Script escapes are decimal and C++ ones hexadecimal: "\233" in a script is "\xe9" in the
// expected text, and "\195\169" is "\xc3\xa9". Where a letter that is also a hex digit follows a
// C++ escape, the literal is cut in two, as in "\xbf" "b", or the b would be read as part of the
// escape.
TEST_F(BaseTest, Latin1Utf8AndWebEncoding)
{
  // \z is the zero byte: strtoutf8 stops at it, while strtoweb goes on and writes %00. A lead byte
  // swallows the byte after it even when that is no continuation, so "\195A" gives "", but a stray
  // continuation byte is dropped alone and "\191a" gives "a". webtostr gives nil for an escape cut
  // short and a zero byte for "%zz"; that expected text is joined from std::string pieces because
  // a plain literal would end at the zero.
  expectCases({
      {R"([strtoutf8 "\233"  utf8tostr "\195\169"  strtoutf8 "a\255b"  strtoutf8 "x\zy"])",
       "[\"\xc3\xa9\" \"\xe9\" \"a\xc3\xbf" "b\" \"x\"]"},
      // the four quotation marks become ASCII quotes; other code points are dropped
      {R"([utf8tostr "\226\128\153"  utf8tostr "\226\128\156x\226\128\157"  utf8tostr "\226\128\152"])",
       "[\"'\" \"\"x\"\" \"'\"]"},
      {R"([utf8tostr "\226\130\172"  utf8tostr "\240\159\152\128"  utf8tostr "\195A"  utf8tostr "a\195"  utf8tostr "\226\128"])",
       "[\"\" \"\" \"\" \"a\" \"\"]"},
      {R"([utf8tostr "\197\147"  utf8tostr "\194\128"  utf8tostr "\191a"  utf8tostr nil  strtoutf8 nil])",
       "[\"\" \"\x80\" \"a\" nil nil]"},
      {R"([strtoweb "a b"  strtoweb "a/"  strtoweb "-\z"  strtoweb ""  strtoweb "Az09"  strtoweb "\233"])",
       "[\"a+b\" \"a%2f\" \"%2d%00\" \"\" \"Az09\" \"%e9\"]"},
      {R"([webtostr "a+b%41"  webtostr "abc%4"  webtostr "%zz"  webtostr "%e9"  webtostr "%"  webtostr ""  webtostr nil])",
       std::string("[\"a bA\" nil \"") + '\0' + "\" \"\xe9\" nil \"\" nil]"},
  });
}

// The fields are seconds, minutes, hours, day, month from 1, full year, weekday with Sunday as 0,
// and day of the year from 0. So 1970-01-01, a Thursday, ends in 4 0.
TEST_F(BaseTest, TimeAndTheCalendar)
{
  // A negative argument has 2^31 added: -430240448 + 2147483648 = 1717243200, which is noon on
  // 2024-06-01. nil reads as 2147483647, the last second a signed 32-bit time can hold, hence
  // 03:14:07 on 2038-01-19.
  expectCases({
      {"gmtime 0", "[0 0 0 1 1 1970 4 0]"},
      {"gmtime 86399", "[59 59 23 1 1 1970 4 0]"},
      // 2024-06-01 12:00:00 UTC, as time gives it: negative, read back unsigned
      {"gmtime (- 430240448)", "[0 0 12 1 6 2024 6 152]"},
      {"gmtime nil", "[7 14 3 19 1 2038 2 18]"},
  });
  // getenv returns a pointer into the environment, which the setenv below may invalidate. The text
  // is therefore copied first, and afterwards the pointer serves only to tell whether TZ was set
  // at all.
  const char* saved = getenv("TZ");
  const std::string savedTz = saved ? saved : "";
  // ctime and localtime depend on the time zone of the machine, so the expected texts hold only
  // with TZ fixed to UTC.
  setenv("TZ", "UTC", 1);
  // The C library keeps its own copy of the zone, and tzset makes it read TZ again.
  tzset();
  expectCases({
      {"ctime 0", "\"Thu Jan  1 00:00:00 1970\n\""},
      {"strlen ctime 0", "25"},
      {"localtime 86399", "[59 59 23 1 1 1970 4 0]"},
      {"ctime (- 430240448)", "\"Sat Jun  1 12:00:00 2024\n\""},
  });
  // An unset TZ and an empty one are different settings, so a variable that was absent is removed
  // again and not set to "".
  if (saved) setenv("TZ", savedTz.c_str(), 1);
  else unsetenv("TZ");
  // Without this second call the library could go on using UTC in later tests although the
  // variable is back.
  tzset();
  // time: seconds since 1970 kept modulo 2^31.
  const uint32_t before = static_cast<uint32_t>(::time(nullptr)) & 0x7fffffffu;
  // The expected value moves with the clock, so it cannot stand in a table; the script is loaded
  // and called by hand between two readings of the C clock.
  freshEnvironment();
  ASSERT_EQ(load("fun main() = time;;"), 0);
  ASSERT_EQ(call("main"), 1);
  // The script may print the time as a negative number, and the mask brings it back to the range
  // of the two C readings: -430240448 & 0x7fffffff is 1717243200.
  const uint32_t now = static_cast<uint32_t>(std::stoll(result)) & 0x7fffffffu;
  const uint32_t after = static_cast<uint32_t>(::time(nullptr)) & 0x7fffffffu;
  // Two bounds are used instead of equality because the second may change between the readings.
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
}

// The exact values matter, since a script that seeds the generator relies on getting the same
// sequence again. srand itself returns 0.
TEST_F(BaseTest, RandomNumbersFollowTheReferenceTwister)
{
  // Tuple elements are evaluated from left to right, so each rand takes the next value. In the
  // last case srand nil returns nil and neither reseeds nor advances: the rand after it gives
  // 1809, the second value of seed 5.
  expectCases({
      {"(srand 5; [rand rand rand rand rand rand rand rand rand rand])",
       "[7275 1809 28532 27241 6774 11919 30101 32094 16004 2944]"},
      {"[srand (-1)  rand rand rand rand rand]", "[0 3200 3658 29897 18438 25855]"},
      {"(srand 5; [rand srand nil rand])", "[7275 nil 1809]"},
  });
  // Every value lies in 1..32767.
  freshEnvironment();
  // The loop counts the values outside the range in bad and returns that count, so the one
  // expected result is 0. The fixed seed makes a failure repeatable.
  ASSERT_EQ(load("fun main() = let 0 -> bad in let 0 -> i in (srand 12345; "
                 "while i < 20000 do (let rand -> r in if r < 1 || r > 32767 then set bad += 1; set i += 1); bad);;"),
            0);
  ASSERT_EQ(call("main"), 1);
  EXPECT_EQ(result, "0");
}

// A list prints as nested pairs, [1 [2 nil]], and an array flat, [1 2]. The empty list is nil, but
// the array made from it is [] with size 0. Character literals are plain integers: 'a is 97.
TEST_F(BaseTest, ListsAndArrays)
{
  // endlist returns the cell inside the list itself, as the == cases show, whereas lcat nil l
  // builds a new list. listextr takes both bounds as inclusive and adds a negative index to the
  // last index: with four elements -1 is 3 - 1 = 2, so 0 (-1) stops at 30. A nil index acts as -1,
  // which is why nil nil gives [30 nil]. A last index past the end is cut to the end.
  expectCases({
      {"[hd nl  tl nl  nth_list nl 0  sizelist nl  sizelist (1 :: 2 :: nil)]", "[nil nil nil 0 2]"},
      {"let 'a :: 'b :: 'c :: nil -> l in [nth_list l 2  nth_list l 3  nth_list l (-1)  nth_list l 0  hd l  tl tl l]",
       "[99 nil nil 97 97 [99 nil]]"},
      {"let 1 :: 2 :: 3 :: nil -> l in [(endlist l 0) == l  (endlist l 1) == tl l  endlist l 3  endlist l 4  "
       "endlist l (-1)  endlist l 2]",
       "[1 1 nil nil nil [3 nil]]"},
      {"[tabtolistR listtotab (1 :: 2 :: 3 :: nil)  listtotabR (1 :: 2 :: 3 :: nil)  tabtolist listtotab (4 :: 5 :: nil)]",
       "[[3 [2 [1 nil]]] [3 2 1] [4 [5 nil]]]"},
      {"[listtotab nl  sizetab listtotab nl  tabtolist mktab 0 0  tabtolist listtotab nl  listtotabR nl]",
       "[[] 0 nil nil []]"},
      {R"(tabtolist listtotab ("x" :: "y" :: nil))", "[\"x\" [\"y\" nil]]"},
      {"let 1 :: nil -> l in [lcat nil l  (lcat nil l) != l  lcat (1 :: 2 :: nil) (3 :: nil)  lcat nl nil  lcat l nil]",
       "[[1 nil] 1 [1 [2 [3 nil]]] nil [1 nil]]"},
      {"let 10 :: 20 :: 30 :: 40 :: nil -> l in [listextr l 1 2  listextr l 0 (-1)  listextr l 2 9  listextr l 3 1]",
       "[[20 [30 nil]] [10 [20 [30 nil]]] [30 [40 nil]] nil]"},
      {"let 10 :: 20 :: 30 :: 40 :: nil -> l in [listextr l 5 9  listextr l (-2) (-1)  listextr l nil nil  "
       "listextr nl 0 1  listextr l 0 0]",
       "[nil [20 [30 nil]] [30 nil] nil [10 nil]]"},
      {R"(listextr ("a" :: "b" :: "c" :: nil) 1 5)", "[\"b\" [\"c\" nil]]"},
  });
  // Both refusals return nil to the script, so only the log tells reversed indices from a nil
  // list.
  EXPECT_NE(log().find("KIVOlistextr error : bad indices, first index > second index\n"), std::string::npos);
  EXPECT_NE(log().find("KIVOlistextr error : list is nil\n"), std::string::npos);
}

// The result list is only partly built while the callback runs, and the callback may allocate,
// collect or call listmap again. The elements already produced must survive that.
TEST_F(BaseTest, ListmapCallsTheFunctionOnEachElementInOrder)
{
  // lcat nl nil is nil, as the list test shows, so the nil in third place means that listmap with
  // a nil function returns nil. In the last case each call forces a collection and then runs a
  // nested listmap, with the outer one still under way.
  expectCases({
      {"fun f(x) = x * 10;; fun main() = [listmap @f (1 :: 2 :: 3 :: nil)  listmap @f nl  lcat nl (listmap nil (1 :: nil))]",
       "[[10 [20 [30 nil]]] nil nil]"},
      // a callback that allocates, and collects
      {"fun g(x) = strcat \"n\" itoa x;; fun main() = listmap @g (1 :: 2 :: 3 :: nil)",
       "[\"n1\" [\"n2\" [\"n3\" nil]]]"},
      {"fun g(x) = (_gc; listmap @itoa (x :: x + 1 :: nil));; fun main() = listmap @g (1 :: 5 :: nil)",
       "[[\"1\" [\"2\" nil]] [[\"5\" [\"6\" nil]] nil]]"},
  });
}

// A failure inside the callback must end the whole script with the callback's own error code, with
// no partial list returned and no further element visited.
TEST_F(BaseTest, ListmapPassesOnTheFailureOfItsCallback)
{
  for (int always : {0, 1}) {
    MMcollectAlways = always;
    // The transcript would otherwise still hold the output of the first pass, and the comparison
    // with a single "1\n2\n3\n" would fail on the second.
    scriptTranscript().clear();
    const std::string r = run(
        "fun h(x) = (_fooI x; if x == 3 then 1 / 0 else x);;\n"
        "fun main() = listmap @h (1 :: 2 :: 3 :: 4 :: nil);;");
    // rfind with position 0 can match only at the start, so this is a prefix test: the run must
    // end in an error, whatever its number.
    EXPECT_EQ(r.rfind("<run ", 0), 0u) << r;
    // h prints its argument before testing it, so 3 appears although its call fails, and the
    // missing 4 shows that listmap stopped there.
    EXPECT_EQ(scriptTranscript(), "1\n2\n3\n");
    // The same division at the top level fails with the same code.
    EXPECT_EQ(run("fun main() = 1 / 0;;"), r);
  }
}

// A wrong kind of value or an index outside 0 to size - 1 gives nil and a log line, and the script
// goes on.
TEST_F(BaseTest, Tuples)
{
  // The size given to tupleNew may be 0 to 256; 257, -1 and nil are refused. Its third argument
  // does not reach the contents: with 7 and [0 0 0] the result is [7 7 7]. An empty tuple is a
  // real tuple of size 0, not nil, yet tupleSet on it fails because no index is valid.
  expectCases({
      {"[tupleGet [1 2 3] 1 0  tupleGet [1 2 3] 3 0  tupleGet [1 2 3] (-1) 0  tupleGet [1 2 3] nil 0]",
       "[2 nil nil nil]"},
      // integers, floats, strings and nil are not tuples
      {R"([tupleGet 5 0 0  tupleGet 1.5 0 0  tupleGet "abcd" 0 0  tupleGet nil 0 0])", "[nil nil nil nil]"},
      {R"([tupleSet [1 2 3] 1 9  tupleSet [1 2] 2 9  tupleSet "abc" 0 1  tupleSet nt 0 1  tupleSet 7 0 1])",
       "[[1 9 3] nil nil nil nil]"},
      {R"([tupleSize [1 2 3]  tupleSize 5  tupleSize "ab"  tupleSize nil  tupleSize 2.0  tupleSize tupleNew 0 1 nil])",
       "[3 nil nil nil nil 0]"},
      {"[tupleNew 3 7 [0 0 0]  tupleSize tupleNew 256 0 nil  tupleNew 257 0 nt  tupleNew (-1) 0 nt  "
       "tupleNew nil 0 nt  tupleNew 0 1 nt]",
       "[[7 7 7] 256 nil nil nil []]"},
  });
  const std::string t = log();
  // Only the presence of each message is checked, not its order or number, and the streamed line
  // names the one that is absent.
  for (const char* line : {"KIVOtupleGet error : index out of range\n", "KIVOtupleGet error : incorrect tuple\n",
                           "KIVOtupleGet error : bad(s) argument(s)\n", "KIVOtupleSet error : index out of range\n",
                           "KIVOtupleSet error : bad(s) argument(s)\n", "KIVOtupleSize error : tuple is nil\n",
                           "KIVOtupleNew error : size is bad\n", "KIVOtupleNew error : size is nil\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
}

TEST_F(BaseTest, TheDeclarationsOfAPackage)
{
  // _funlist reads the first package of an environment: the one loaded last.
  for (int always : {0, 1}) {
    MMcollectAlways = always;
    // Each pass needs a new environment, so that its first package is the one loaded here and not
    // that of the previous pass.
    freshEnvironment();
    ASSERT_EQ(load("fun names(d) = if d == nil then nil else let d -> [n v k t rest] in\n"
                   "  (strcatn ((_CtoKivo n) :: \" \" :: (itoa k) :: \" \" :: (_CtoKivo t) :: nil)) :: (names rest);;\n"
                   "var answer = 42;;\n"
                   "fun main() = names _funlist _env;;"),
              0)
        << log();
    // main gets at the environment through _env, so this is set once the load has succeeded and
    // just before the call, then put back to NIL.
    baseTestEnvironment() = env();
    ASSERT_EQ(call("main"), 1);
    baseTestEnvironment() = NIL;
    // Declarations come newest first: main, answer, names. The number after the name is the
    // argument count of a function, 0 for main and 1 for names, and -1 marks a variable.
    EXPECT_EQ(result,
              "[\"main 0 fun [] [S r1]\" [\"answer -1 I\" [\"names 1 fun [[Sold u0 I Sold r1]] [S r1]\" nil]]]");
  }
  EXPECT_EQ(eval("[_funlist nil  _CtoKivo nil]"), "[nil nil]");
}

// Many natives treat a string as ending at its first zero byte, others use its stored length.
// strlen "a\zb" is 3 and strcat keeps the zero, but strcmp finds it equal to "a" and strncat
// continues from the "a". Bytes compare unsigned, so "\233" sorts after "a", and strcmpi folds
// only ASCII letters.
TEST_F(BaseTest, Strings)
{
  // strfind takes the pattern first, strfind2List the text first; the latter reports overlapping
  // matches and counts a negative start from the end, 5 - 2 = 3 for "abcab". strlowercase changes
  // its argument and also returns a distinct string, hence s == t is 0. strtruncate writes a zero
  // byte and leaves the length at 5. memcpy accepts overlapping ranges and copies what fits: 9
  // bytes of "WXYZ" at position 3 of "hello" become 2. Codes wrap at 256, so 321 is "A".
  expectCases({
      {R"([strlen "a\zb"  strcmp "a\zb" "a"  strlen strcat "a\zb" "c"  strcat nil "ab"  strcat "ab" nil  strcat "x" "y"])",
       "[3 0 4 \"ab\" \"ab\" \"xy\"]"},
      {"strcat nil nil", "nil"},
      {R"([strcmp nil nil  strcmp nil "a"  strcmp "a" nil  strcmp "ab" "ac"  strcmp "b" "a"  strcmp "\233" "a"])",
       "[0 -1 1 -1 1 1]"},
      {R"([strcmpi "ABC" "abc"  strcmpi "abd" "ABC"  strcmpi "a" "B"  strcmpi "\201" "\233"  strcmpi nil nil])",
       "[0 1 -1 -1 0]"},
      {R"(let "hello" -> s in [substr s 1 3  substr s 3 10  substr s (-2) 3  substr s 0 (-1)  substr s 2 (-1)  substr s 9 2])",
       "[\"ell\" \"lo\" \"h\" \"hello\" \"\" \"\"]"},
      {R"([substr nil 0 1  substr "ab" nil 1  substr "ab" 0 nil  substr "a\zb" 0 3])",
       std::string("[nil nil nil \"a") + '\0' + "b\"]"},
      {R"([nth_char "abc" 3  nth_char "\233" 0  nth_char "abc" (-1)  nth_char "abc" 1  nth_char nil 0  nth_char "a" nil])",
       "[0 233 0 98 nil nil]"},
      // the integer -1 counts as nil for the position and the code
      {R"([set_nth_char strdup "abc" 1 (-1)  set_nth_char strdup "abc" (-1) 65  set_nth_char strdup "abc" 5 65  )"
       R"(set_nth_char strdup "abc" 1 65  set_nth_char strdup "abc" 0 321  set_nth_char nil 0 65])",
       "[nil nil \"abc\" \"aAc\" \"Abc\" nil]"},
      {R"([strfind "lo" "hello" 0  strfind "lo" "hello" 4  strfind "" "abc" 3  strfind "" "abc" 4  strfind "x" "abc" (-1)  strfind "b" "abcb" 2])",
       "[3 nil 3 nil nil 3]"},
      {R"([strfindi "LO" "hello" 0  strfindi "b\zX" "ab\zx" 0  strfind "b\zX" "ab\zx" 0  strfind nil "a" 0  strfind "a" nil 0  strfind "a" "a" nil])",
       "[3 1 nil nil nil nil]"},
      {R"([strfind2List "aaaa" "aa" 0  strfind2List "aaaa" "aa" (-1)  strfind2List "abcab" "ab" (-2)  strfind2List "abcab" "ab" nil])",
       "[[0 [1 [2 nil]]] [0 [1 [2 nil]]] [3 nil] [0 [3 nil]]]"},
      {R"([strfind2List "abc" "" 0  strfind2List "abc" "x" 0  strfind2List "abcab" "ab" 9  strfind2List nil "a" 0  strfind2List "abcab" "b" (-9)])",
       "[nil nil nil nil [1 [4 nil]]]"},
      {R"([strncat "ab" "cdef" 2  strncat "ab" nil 2  strncat nil "ab" 2  strncat "ab" "cd" (-1)  strncat "ab" "cd" 9  strncat nil nil 1  strncat "a\zb" "c" 1])",
       "[\"abcd\" nil nil nil \"abcd\" nil \"ac\"]"},
      {R"(let strtruncate strdup "hello" 2 -> s in [strlen s  strcmp s "he"  strtruncate s 9  strtruncate nil 1])",
       std::string("[5 0 \"he") + '\0' + "lo\" nil]"},
      {R"(let strdup "AbC" -> s in let strlowercase s -> t in [s t s == t  struppercase strdup "a\233b"  strlowercase nil])",
       "[\"abc\" \"abc\" 0 \"A\xe9" "B\" nil]"},
      {R"([listtostr 72 :: 105 :: nil  listtostr 256 :: nil  listtostr nl  listtostr nil :: 65 :: nil])",
       std::string("[\"Hi\" \"") + '\0' + "\" \"\" \"\xff" "A\"]"},
      {R"([strtolist "ab"  strtolist ""  strtolist "\233"  strtolist nil])", "[[97 [98 nil]] nil [233 nil] nil]"},
      {R"([strlen ctoa 0  ctoa 65  ctoa 321  ctoa nil])", "[1 \"A\" \"A\" nil]"},
      {R"([strtrim "\009 a b \010"  strtrim "  \013 "  strtrim "a\zb "  strtrim "x"  strtrim nil])",
       "[\"a b\" \"\" \"a\" \"x\" nil]"},
      {R"(let "x" -> s in [strdup s  (strdup s) != s  strdup nil  strdup "a\zb"])",
       std::string("[\"x\" 1 nil \"a") + '\0' + "b\"]"},
      {R"([strcpy "hello" 1 3  strcpy "he\zllo" 0 5  strcpy "hello" 9 2  strcpy "hello" (-1) 2  strcpy "hello" 2 (-3)  strcpy "hello" 3 99  strcpy "hello" 5 1])",
       "[\"ell\" \"he\" \"\" \"\" \"\" \"lo\" \"\"]"},
      {R"([strcpy nil 0 1  strcpy "a" nil 1  strcpy "a" 0 nil])", "[nil nil nil]"},
      {R"(let strdup "hello" -> d in [memcpy d 1 "XY" 0 2  d])", "[2 \"hXYlo\"]"},
      {R"(let strdup "abcdef" -> d in [memcpy d 2 d 0 4  d])", "[4 \"ababcd\"]"},
      {R"(let strdup "hello" -> d in [memcpy d 9 "XY" 0 2  memcpy d 0 "XY" 5 1  memcpy d 0 "XY" 0 (-1)  memcpy d (-1) "XY" 0 1  memcpy d 3 "WXYZ" 0 9  d])",
       "[0 0 0 0 2 \"helWX\"]"},
      {R"([memcpy nil 0 "a" 0 1  memcpy "a" nil "a" 0 1  memcpy "a" 0 "a" 0 nil  memcpy "ab" 0 "c" 1 1])", "[nil nil nil 0]"},
      // string buffers
      {R"(let strcatinit 10 -> b in [strcatlen b  (strcatblit "hello" b; strcatlen b)  (strcatblit "hello" b; strcatlen b)  )"
       R"((strcatblit "hello" b; strcatlen b)  b])",
       "[0 5 10 10 \"hellohello\"]"},
      {R"(let strcatinit 4 -> b in [strcatblit "abcdef" b  strcatlen b  strcatblit nil b  strlen b])", "[\"abcd\" 4 nil 4]"},
      // a string that strcatinit did not make is no buffer: nil, and nothing written
      {R"(let "abc" -> s in [strcatblit "x" s  s  strcatlen s  strcatlen strcatinit 0  strcatblit "" strcatinit 0])",
       "[nil \"abc\" -1 0 \"\"]"},
      {R"([strmd5 ""  strmd5 "abc"  strmd5 nil  strmd5 "a\zb"])",
       "[\"d41d8cd98f00b204e9800998ecf8427e\" \"900150983cd24fb0d6963f7d28e17f72\" nil "
       "\"70350f6027bce3713f6b76473084309b\"]"},
      {R"([strmd5 "a"  strmd5 "message digest"  strmd5 "abcdefghijklmnopqrstuvwxyz"  )"
       R"(strmd5 "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"  )"
       R"(strmd5 "12345678901234567890123456789012345678901234567890123456789012345678901234567890"])",
       "[\"0cc175b9c0f1b6a831c399e269772661\" \"f96b697d7cb7938d525a2f31aaf161d0\" "
       "\"c3fcd3d76192e4007dfb496cca67e13b\" \"d174ab98d277d9f5a5611c2c9f419d9f\" "
       "\"57edf4a22be3c955ac49da2e2107b67a\"]"},
  });
  const std::string t = log();
  // The strcpy and memcpy messages begin with a newline and carry no KIVO prefix, so they are
  // matched in that form.
  for (const char* line : {"KIVOstrfind2List error : bad argument\n", "KIVOstrncat error : size is negative\n",
                           "KIVOstrncat error : strings are nil\n", "KIVOstrncat warning : first string is nil\n",
                           "KIVOstrncat warning : second string is nil\n", "\nstrcpy error : the string is nil!\n",
                           "\nstrcpy error : the position is nil!\n", "\nstrcpy error : the length is nil!\n",
                           "\nmemcpy error : one of the string arguments is nil!\n",
                           "\nmemcpy error : one of the position arguments is nil!\n",
                           "\nmemcpy error : the size argument is nil!\n"})
    EXPECT_NE(t.find(line), std::string::npos) << line;
}

// These errors end the script, unlike strcatlen on an ordinary string, which returns -1 and lets
// it continue.
TEST_F(BaseTest, StringBuffersRaiseForANilBufferOrSize)
{
  // The trailing 0 gives each script the same plain result: a native that returned normally would
  // yield "0", which cannot be confused with "<run -1>".
  for (const char* source : {"strcatinit nil", "strcatinit (-1)", "strcatblit \"a\" nil", "strcatlen nil"})
    EXPECT_EQ(eval(std::string("(") + source + "; 0)"), "<run -1>") << source;
}

// lineextr and linebuild work on lines, strextr and strbuild on lines of words, and lgetinfo looks
// up a line by its first word. An empty line is nil in the lists, and a final newline does not add
// one more line.
TEST_F(BaseTest, TextExtractionAndBuilding)
{
  // Backslashes are decoded twice: the script literal "\\065" is the text \065, which strextr
  // turns into "A". It reads three decimal digits and wraps at 256, so \999 is 999 - 768 = 231, or
  // e7. strbuild escapes spaces and special bytes so that strextr gives the same words back, but a
  // nil word leaves only a double space and is lost on the way. lgetinfo returns the second word,
  // lgetinfos the whole rest of the line.
  expectCases({
      {R"([lineextr "a\013\010\013\010b"  lineextr "\010"  lineextr ""  lineextr "\013\013"  lineextr "a\010\010b"  lineextr "a\010"  lineextr "a\013b"])",
       "[[\"a\" [nil [\"b\" nil]]] [nil nil] nil nil [\"a\" [nil [\"b\" nil]]] [\"a\" nil] [\"a\" [\"b\" nil]]]"},
      {R"([lineextr "\010\010x"  lineextr "a\zb"  lineextr nil])", std::string("[[nil [nil [\"x\" nil]]] [\"a") + '\0' + "b\" nil] nil]"},
      {R"([linebuild "a" :: nil :: "b" :: nil  linebuild2 "a" :: nil  linebuild nil  linebuild2 nil :: nil])",
       "[\"a\n\nb\n\" \"a\r\n\" \"\" \"\r\n\"]"},
      {R"(strextr "x y\010\010z")", "[[\"x\" [\"y\" nil]] [nil [[\"z\" nil] nil]]]"},
      {R"([strextr "\\065"  strextr "\\0650"  strextr "\\999"  strextr "a\\\010b"])",
       "[[[\"A\" nil] nil] [[\"A0\" nil] nil] [[\"\xe7\" nil] nil] [[\"ab\" nil] nil]]"},
      {R"([strextr "\010"  strextr ""  strextr "   \013 "  strextr "a\\"  strextr "\\\010"  strextr nil])",
       "[[nil nil] nil nil [[\"a\\\" nil] nil] nil nil]"},
      {R"([strextr "a\\ b\\nc\\zd"  strextr "\\\\x\\y"  strextr "a\\\233\010b"  strextr "a\013b\013\010c"])",
       std::string("[[[\"a b\nc") + '\0' + "d\" nil] nil] [[\"\\xy\" nil] nil] [[\"ab\" nil] nil] [[\"a\" [\"b\" nil]] [[\"c\" nil] nil]]]"},
      {R"([strbuild ("a" :: "b" :: nil) :: nil :: nil  strbuild ("a b\010" :: nil) :: nil  strbuild2 ("a" :: nil) :: nil])",
       "[\"a b\n\n\" \"a\\ b\\n\n\" \"a\r\n\"]"},
      {R"([strbuild ("\195\169" :: nil) :: nil  strbuild ("a" :: nil :: "b" :: nil) :: nil  strbuild ("\013\z\\" :: nil) :: nil  strbuild nil])",
       "[\"\\195\\169\n\" \"a  b\n\" \"\\013\\z\\\\\n\" \"\"]"},
      // round trips
      {R"(hd hd strextr strbuild ("\195\169" :: nil) :: nil)", "\"\xc3\xa9\""},
      {R"(strextr strbuild ("a" :: nil :: "b" :: nil) :: nil)", "[[\"a\" [\"b\" nil]] nil]"},
      {R"(let "x\001 \\\010\z\127\128\255" -> w in strcmp w hd hd strextr strbuild (w :: nil) :: nil)", "0"},
      {R"(let strbuild2 (("k" :: "v w" :: nil) :: nil :: ("z" :: nil) :: nil) -> t in [t  strextr t])",
       "[\"k v\\ w\r\n\r\nz\r\n\" [[\"k\" [\"v w\" nil]] [nil [[\"z\" nil] nil]]]]"},
      {R"(let ("port" :: "1200" :: nil) :: ("name" :: "x" :: nil) :: nil -> l in [lgetinfo l "port"  lgetinfo l "name"  lgetinfo l "size"  lgetinfo l nil])",
       "[\"1200\" \"x\" nil nil]"},
      {R"([lgetinfo ("port" :: nil) :: nil "port"  lgetinfo nil :: (nil :: "a" :: nil) :: ("k" :: "v" :: nil) :: nil "k"])",
       "[nil \"v\"]"},
      {R"([lgetinfoi ("Port" :: "1200" :: nil) :: nil "PORT"  lgetinfoi ("a" :: "b" :: nil) :: nil "c"])", "[\"1200\" nil]"},
      {R"([lgetinfos ("list" :: "a" :: "b" :: "c" :: nil) :: nil "list"  lgetinfos ("list" :: nil) :: nil "list"  lgetinfos nil "x"])",
       "[[\"a\" [\"b\" [\"c\" nil]]] nil nil]"},
  });
}

// regexMatch must cover the whole text, so "a.c" fails on "abcd", while the other three look for
// matches anywhere in it. The R"x( form is used where a case contains a parenthesis followed by a
// quote, which would end a plain raw literal.
TEST_F(BaseTest, RegularExpressions)
{
  // A pattern that can match nothing matches at each position, the end included: "x*" on "abc"
  // gives 3 + 1 = 4 empty strings. In a replacement $` is the text before the match, $' the text
  // after it, and a group that took no part is empty. regexSplit keeps leading and inner empty
  // pieces but drops the one after a final separator; an empty text still gives one empty piece.
  expectCases({
      {R"([regexMatch "abc" "a.c"  regexMatch "abcd" "a.c"  regexMatch "" "a*"  regexMatch "ab\zc" "ab"  regexMatch "aBc" "a[A-Z]c"])",
       "[1 0 1 1 1]"},
      {R"([regexSearch "a1b22c333" "[0-9]+"  regexSearch "abc" "x"  regexSearch "abc" "x*"])",
       "[[\"1\" [\"22\" [\"333\" nil]]] nil [\"\" [\"\" [\"\" [\"\" nil]]]]]"},
      // the next search sees the character before it: ^ and \b match once
      {R"([regexSearch "aaa" "^a"  regexSearch "ab ab" "\\bab"  regexSearch "abab" "(ab)\\1"])",
       "[[\"a\" nil] [\"ab\" [\"ab\" nil]] [\"abab\" nil]]"},
      {R"x([regexReplace "a1b22" "[0-9]+" "($&)"  regexReplace "a1b2" "([a-z])([0-9])" "$2$1"  regexReplace "abc" "b" "[$`|$']"])x",
       "[\"a(1)b(22)\" \"1a2b\" \"a[a|c]c\"]"},
      {R"x([regexReplace "a1" "1" "$$"  regexReplace "ab" "x*" "-"  regexReplace "abc" "(b)|(z)" "<$2>"  regexReplace "" "a" "b"])x",
       "[\"a$\" \"-a-b-\" \"a<>c\" \"\"]"},
      {R"([regexSplit "a,b,,c" ","  regexSplit "a,b," ","  regexSplit "abc" ","  regexSplit ",a" ","  regexSplit "" ","])",
       "[[\"a\" [\"b\" [\"\" [\"c\" nil]]]] [\"a\" [\"b\" nil]] [\"abc\" nil] [\"\" [\"a\" nil]] [\"\" nil]]"},
      {R"(regexSplit "a1b22c" "[0-9]+")", "[\"a\" [\"b\" [\"c\" nil]]]"},
      {R"([regexMatch nil "a"  regexMatch "a" nil  regexSearch nil "a"  regexSplit "a" nil  regexReplace "a" "a" nil])",
       "[nil nil nil nil nil]"},
      {R"x([regexMatch "ab" "a(b"  regexSearch "ab" "a(b"  regexReplace "ab" "a(b" "x"  regexSplit "ab" "a(b"])x",
       "[nil nil nil nil]"},
  });
  const std::string t = log();
  // A malformed pattern returns nil just as a nil argument does, so the log line, with the
  // native's name and the pattern, is what tells them apart.
  for (const char* name : {"MBregexMatch", "MBregexSearch", "MBregexReplace", "MBregexSplit"})
    EXPECT_NE(t.find(std::string(name) + ": regex error: a(b\n"), std::string::npos) << name;
}

}  // namespace
