/*
 * Applies a parsed style sheet to objects. Class names and property setters sit in one
 * process-wide registry; styling an item builds a chain of the item and its style parents, tests
 * the selectors of the sheet's nodes against it, sorts the matches from weakest to strongest and
 * calls the setters, which read their PropertyValue as the type they need. Marking an item sets a
 * flag on it and queues it, and one run-loop callback styles what is still flagged by then. The
 * parser checks class names against the registry and takes the styler's variables, so both must be
 * in place before a sheet is read.
 */
#include "Platform/UI/Styler.h"

#include "Platform/Foundation/Bundle.h"
#include "Platform/Foundation/Console.h"
#include "Platform/Foundation/Paths.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/DeviceProfile.h"
#include "Platform/UI/Device.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TextField.h"
#include "Platform/UI/View.h"
#include "Platform/UI/ViewController.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <span>
#include <sstream>

namespace ui::style {

namespace {

// The keys of the styling state an item carries, made once (on first use, so that styling during
// static start-up finds them made): each row's styling asks for these flags, and a key made for
// every lookup would be a heap string each time.
struct Keys {
    // Holds a std::string of style class names parted by white space.
    const std::string classes = "ui.style.classes";
    // Holds a std::weak_ptr<fnd::Object>; the reader must cast to exactly that type, or the parent
    // reads as not set.
    const std::string parent = "ui.style.parent";
    // A bool: true from setNeedsUpdateStyling until the item is styled or the update is cancelled.
    const std::string pending = "ui.style.pending";
    // A bool set at the end of styleItem; a first pass that finds no sheet leaves it unset.
    const std::string styled = "ui.style.styled";
};

const Keys& keys()
{
    // Allocated and not deleted, so the keys stay usable while other static objects are being
    // destroyed.
    static const Keys* made = new Keys;
    return *made;
}

// What is known by class name: lineage in one map, setters in the other. A class may have setters
// without a lineage entry, and then inherits none.
struct Registry {
    std::map<std::string, std::string> classes;  // name -> parent
    // Class name, then camel-case property name, then the setter.
    std::map<std::string, std::map<std::string, Setter>> properties;
};

void registerPlatform(Registry& r);

Registry& registry()
{
    // registerPlatform gets the new registry as an argument because calling registry() from inside
    // this initialiser would enter the static's own initialisation again.
    static Registry* r = [] {
        auto* made = new Registry;
        registerPlatform(*made);
        return made;
    }();
    return *r;
}

// Calls `visit` with the class and each registered parent, nearest first, until it returns true
// (then true) or the lineage ends (then false). Bounded, so a registration loop cannot hang.
template <class Visit>
bool walkLineage(std::string cls, Visit visit)
{
    Registry& r = registry();
    for (int hops = 0; !cls.empty() && hops < 64; ++hops) {
        // The class is visited before it is looked up, so an unregistered class still counts as
        // itself; it merely has no parents.
        if (visit(cls)) return true;
        auto it = r.classes.find(cls);
        if (it == r.classes.end()) return false;
        cls = it->second;
    }
    return false;
}

// Reads a bool kept on the item. The pointer form of any_cast gives null for a missing value or
// another type, so both read as false instead of throwing.
bool flag(const fnd::Object& item, const std::string& key)
{
    fnd::Any v = item.associatedValue(key);
    const bool* b = std::any_cast<bool>(&v);
    return b && *b;
}

// Splits at runs of white space, so " a  b " gives "a" and "b" and a blank string gives nothing.
// Duplicates are kept.
std::vector<std::string> splitClasses(const std::string& s)
{
    std::vector<std::string> out;
    std::istringstream in(s);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

bool isSpace(const Token& t) { return t.kind == TokenKind::Space; }

// The tokens of a value other than blanks, pointed to rather than copied: a value from a server can
// hold most of a million tokens, and each copy of one is a hundred bytes.
using Solid = std::vector<const Token*>;

// The result points into the caller's tokens, which must outlive it and must not be moved or
// resized meanwhile.
Solid solid(const Token* begin, const Token* end)
{
    Solid out;
    out.reserve(size_t(end - begin));
    for (const Token* t = begin; t != end; ++t)
        if (!isSpace(*t)) out.push_back(t);
    return out;
}
Solid solid(const std::vector<Token>& tokens) { return solid(tokens.data(), tokens.data() + tokens.size()); }

// A comma is an Operator token too, but it only parts the entries of a list and does not make the
// value an expression.
bool hasOperator(const std::vector<Token>& tokens)
{
    return std::any_of(tokens.begin(), tokens.end(),
                       [](const Token& t) { return t.kind == TokenKind::Operator && t.text != ","; });
}

// --- expressions ---------------------------------------------------------------------------------

class Evaluator {
public:
    // Recursive descent over tokens without blanks, loosest binding first: expr, term, power,
    // unary, primary. The span is not copied, so the tokens must outlive the evaluator, and i_
    // runs through them once, so one evaluator serves one run.
    explicit Evaluator(std::span<const Token* const> tokens) : t_(tokens) {}

    // Fills either text or number. A failure leaves both empty, which is how callers tell it from
    // a result of 0.
    ExpressionResult run()
    {
        ExpressionResult r;
        try {
            Val v = expr(0);
            // Tokens left over make the whole value fail: "2 3" stops after the 2 with i_ at 1 of
            // 2.
            if (i_ != t_.size()) return r;
            if (v.isText)
                r.text = v.text;
            else
                r.number = v.number;
        } catch (const Bad&) {
        }
        return r;
    }

private:
    // Thrown from any depth to give up the evaluation; run catches it, so it does not leave the
    // class.
    struct Bad {};
    // A number or a text; number has no meaning while isText is set.
    struct Val {
        double number = 0;
        bool isText = false;
        std::string text;
    };
    // Checks the bound first, so the loops can ask for an operator at the end of the input.
    bool isOp(const char* op) const { return i_ < t_.size() && t_[i_]->kind == TokenKind::Operator && t_[i_]->text == op; }
    static double num(const Val& v)
    {
        // Arithmetic on text fails the whole expression; text can only pass through alone, in
        // parentheses or through the case functions.
        if (v.isText) throw Bad{};
        return v.number;
    }

    // Every production that calls itself (directly or through parentheses and function
    // arguments) goes one level deeper and checks the one nesting limit of stylesheets, so a value
    // written by a server ("- - - ... 1", "((((...", "2 ** 2 ** ...") cannot exhaust the stack.
    static void enter(int depth)
    {
        // Depth 32 still passes: a value inside 32 parentheses is read, and the 33rd throws. Minus
        // signs and chained powers draw on the same count.
        if (depth > kMaxNestingDepth) throw Bad{};
    }

    // Sums and differences, grouped from the left by the loop: 10 - 2 - 3 is (10 - 2) - 3 = 5. A
    // long flat sum stays at one depth, so its length does not count as nesting.
    Val expr(int depth)
    {
        enter(depth);
        Val left = term(depth);
        while (isOp("+") || isOp("-")) {
            bool plus = t_[i_++]->text == "+";
            Val right = term(depth);
            left.number = plus ? num(left) + num(right) : num(left) - num(right);
        }
        return left;
    }
    Val term(int depth)
    {
        Val left = power(depth);
        while (isOp("*") || isOp("/") || isOp("%")) {
            const std::string& op = t_[i_++]->text;
            Val right = power(depth);
            // Both operands are checked here, so left is known to be a number whenever a product
            // is stored in it.
            double a = num(left), b = num(right);
            if (op == "*")
                left.number = a * b;
            else if (op == "/")
                left.number = b == 0 ? 0 : a / b;
            else
                left.number = b == 0 ? 0 : std::fmod(a, b);
        }
        return left;
    }
    // Groups from the right by calling itself for the exponent: 2 ** 3 ** 2 is 2 ** 9 = 512, not
    // 64.
    Val power(int depth)
    {
        enter(depth);
        // The base is read by unary, so a minus binds tighter than the power: -2 ** 2 is 4. The
        // exponent passes through unary too, which lets 2 ** -1 give 0.5.
        Val base = unary(depth);
        if (isOp("**")) {
            ++i_;
            Val exponent = power(depth + 1);
            base.number = std::pow(num(base), num(exponent));
        }
        return base;
    }
    // Takes one minus and calls itself, so "- - 1" is 1 at two levels of depth.
    Val unary(int depth)
    {
        enter(depth);
        if (isOp("-")) {
            ++i_;
            Val v = unary(depth + 1);
            v.number = -num(v);
            return v;
        }
        return primary(depth);
    }
    // Reads a number, a string, a parenthesised expression or a function call. A name without "("
    // after it is no value here and fails.
    Val primary(int depth)
    {
        // Reached when an operator has nothing after it, as in "1 +".
        if (i_ >= t_.size()) throw Bad{};
        const Token& t = *t_[i_];
        if (t.kind == TokenKind::Number) {
            ++i_;
            return Val{t.number, false, {}};
        }
        if (t.kind == TokenKind::String) {
            ++i_;
            return Val{0, true, t.text};
        }
        if (t.kind == TokenKind::OpenParen) {
            ++i_;
            Val v = expr(depth + 1);
            // expr stops at the first token it cannot use, so that token has to be the closing
            // parenthesis.
            if (i_ >= t_.size() || t_[i_]->kind != TokenKind::CloseParen) throw Bad{};
            ++i_;
            return v;
        }
        if (t.kind == TokenKind::Name && i_ + 1 < t_.size() && t_[i_ + 1]->kind == TokenKind::OpenParen) {
            std::string fn = t.text;
            i_ += 2;
            Val arg;
            // Tells random() from random(10). A function called without an argument sees the
            // number 0, so floor() gives 0.
            bool hasArg = !(i_ < t_.size() && t_[i_]->kind == TokenKind::CloseParen);
            if (hasArg) arg = expr(depth + 1);
            // Functions take one argument: a comma after it is not a closing parenthesis and fails
            // here.
            if (i_ >= t_.size() || t_[i_]->kind != TokenKind::CloseParen) throw Bad{};
            ++i_;
            if (fn == "floor") return Val{std::floor(num(arg)), false, {}};
            if (fn == "ceiling") return Val{std::ceil(num(arg)), false, {}};
            if (fn == "abs") return Val{std::fabs(num(arg)), false, {}};
            // The natural logarithm.
            if (fn == "log") return Val{std::log(num(arg)), false, {}};
            if (fn == "random") {
                // Seeded once and shared by later evaluations, so a value with random can differ
                // each time it is read.
                static std::mt19937 gen{std::random_device{}()};
                double r = std::uniform_real_distribution<double>(0, 1)(gen);
                // random() lies from 0 up to but not including 1, and random(10) stretches that
                // range to 10.
                return Val{hasArg ? r * num(arg) : r, false, {}};
            }
            if (fn == "uppercase" || fn == "lowercase") {
                if (!arg.isText) throw Bad{};
                std::string s = arg.text;
                // Works byte by byte. The cast is needed because toupper and tolower are undefined
                // for negative values, which bytes above 127 are where char is signed.
                for (char& c : s) c = char(fn == "uppercase" ? std::toupper(static_cast<unsigned char>(c))
                                                             : std::tolower(static_cast<unsigned char>(c)));
                return Val{0, true, s};
            }
            throw Bad{};
        }
        throw Bad{};
    }

    std::span<const Token* const> t_;
    // Index of the next unread token.
    size_t i_ = 0;
};

// Groups between commas; a group with an operator is one expression, else its numbers.
std::vector<double> numbersOf(std::span<const Token* const> s)
{
    // "1 2, 3 + 4" has the groups "1 2" and "3 + 4" and gives 1, 2, 7. Without the comma, "1 2 3 +
    // 4" is one expression with tokens left over and gives an empty list.
    std::vector<double> out;
    size_t begin = 0;
    int depth = 0;
    // Runs one step past the end, so that the last group is closed as if a comma followed it.
    for (size_t k = 0; k <= s.size(); ++k) {
        if (k < s.size()) {
            const Token& t = *s[k];
            // Commas inside parentheses belong to the group around them, so depth must be back at
            // 0 for a comma to end a group.
            if (t.kind == TokenKind::OpenParen) ++depth;
            if (t.kind == TokenKind::CloseParen) --depth;
            if (!(depth == 0 && t.kind == TokenKind::Operator && t.text == ",")) continue;
        }
        const std::span<const Token* const> group = s.subspan(begin, k - begin);
        begin = k + 1;
        // Empty groups are passed over: "1,,2" gives 1, 2.
        if (group.empty()) continue;
        const bool plain = std::all_of(group.begin(), group.end(), [](const Token* t) { return t->kind == TokenKind::Number; });
        if (plain) {
            for (const Token* t : group) out.push_back(t->number);
            continue;
        }
        ExpressionResult r = Evaluator(group).run();
        // One group that fails or gives text empties the whole list, so callers that go by the
        // count do not see a list with a gap in it.
        if (!r.number) return {};
        out.push_back(*r.number);
    }
    return out;
}

// --- colours ------------------------------------------------------------------------------------

std::optional<gfx::Color> namedColor(const std::string& written)
{
    static const std::map<std::string, gfx::Color> colors = {
        {"blackColor", gfx::Color(0, 0, 0, 1)},
        {"darkGrayColor", gfx::Color::white(1.0 / 3)},
        {"lightGrayColor", gfx::Color::white(2.0 / 3)},
        {"whiteColor", gfx::Color(1, 1, 1, 1)},
        {"grayColor", gfx::Color::white(0.5)},
        {"redColor", gfx::Color(1, 0, 0, 1)},
        {"greenColor", gfx::Color(0, 1, 0, 1)},
        {"blueColor", gfx::Color(0, 0, 1, 1)},
        {"cyanColor", gfx::Color(0, 1, 1, 1)},
        {"yellowColor", gfx::Color(1, 1, 0, 1)},
        {"magentaColor", gfx::Color(1, 0, 1, 1)},
        {"orangeColor", gfx::Color(1, 0.5, 0, 1)},
        {"purpleColor", gfx::Color(0.5, 0, 0.5, 1)},
        {"brownColor", gfx::Color(0.6, 0.4, 0.2, 1)},
        {"clearColor", gfx::Color(0, 0, 0, 0)},
    };
    // Names are written without the ending: "dark-gray" becomes "darkGray", then "darkGrayColor",
    // which is the key looked up.
    auto it = colors.find(camelCase(written) + "Color");
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

// Hue as a fraction of a full turn, the rest from 0 to 1. The hue circle has six sectors; i is the
// sector, f the way through it, and p, q, t are the low, falling and rising channels.
gfx::Color hsbColor(double h, double s, double b, double a)
{
    // Wraps hues outside one turn: 1.25 becomes 0.25 and -0.25 becomes 0.75.
    h = h - std::floor(h);
    double i = std::floor(h * 6), f = h * 6 - i;
    double p = b * (1 - s), q = b * (1 - f * s), t = b * (1 - (1 - f) * s);
    // A hue of 0.5 with s and b at 1 gives i = 3, f = 0, p = 0, q = 1, so (0, 1, 1), cyan. The
    // remainder matters because a tiny negative hue can round to exactly 1 above, making i 6.
    switch (int(i) % 6) {
    case 0: return gfx::Color(b, t, p, a);
    case 1: return gfx::Color(q, b, p, a);
    case 2: return gfx::Color(p, b, t, a);
    case 3: return gfx::Color(p, q, b, a);
    case 4: return gfx::Color(t, p, b, a);
    default: return gfx::Color(b, p, q, a);
    }
}

// --- images ------------------------------------------------------------------------------------

std::optional<std::string> confinedPath(const std::string& folder, const std::string& relative)
{
    namespace fs = std::filesystem;
    fs::path rel(relative);
    // An absolute path must go before the join below, because joining one to a folder with "/"
    // drops the folder.
    if (relative.empty() || rel.is_absolute()) return std::nullopt;
    for (const auto& piece : rel)
        if (piece == "..") return std::nullopt;
    std::error_code ec;
    // weakly_canonical resolves links in the part of the path that exists and accepts a missing
    // rest, so a file not there yet still gets a path. Both paths go through it, so that their
    // texts can be compared.
    fs::path root = fs::weakly_canonical(folder, ec);
    if (ec) return std::nullopt;
    fs::path full = fs::weakly_canonical(fs::path(folder) / rel, ec);
    if (ec) return std::nullopt;
    std::string r = root.string(), f = full.string();
    // The closing slash keeps a sibling out: with the root "/a/caches", the path "/a/caches2/x"
    // would otherwise share its prefix.
    if (r.empty() || r.back() != '/') r.push_back('/');
    if (f.compare(0, r.size(), r) != 0) return std::nullopt;  // a link leading out
    return f;
}

// --- device conditions -------------------------------------------------------------------------

int compareVersions(const std::string& a, const std::string& b)
{
    // Parts are compared as numbers: "10.0" is above "9.3", though as text it would sort below. A
    // piece that does not start with a number counts as 0.
    auto parts = [](const std::string& s) {
        std::vector<long> out;
        std::istringstream in(s);
        std::string piece;
        while (std::getline(in, piece, '.')) out.push_back(std::strtol(piece.c_str(), nullptr, 10));
        return out;
    };
    auto pa = parts(a), pb = parts(b);
    size_t n = std::max(pa.size(), pb.size());
    for (size_t i = 0; i < n; ++i) {
        // Missing parts count as 0, so "9" and "9.0.0" are equal.
        long x = i < pa.size() ? pa[i] : 0, y = i < pb.size() ? pb[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

// cmp is negative, zero or positive as the device's value lies below, at or above the value in the
// condition.
bool relationHolds(DeviceCheck::Relation r, int cmp)
{
    switch (r) {
    case DeviceCheck::Relation::Less: return cmp < 0;
    case DeviceCheck::Relation::LessOrEqual: return cmp <= 0;
    case DeviceCheck::Relation::Equal: return cmp == 0;
    case DeviceCheck::Relation::GreaterOrEqual: return cmp >= 0;
    case DeviceCheck::Relation::Greater: return cmp > 0;
    }
    return false;
}

// Size checks use the portrait size and the idiom, so turning the device does not change which
// styles apply. A 400 by 800 phone has width 400; a 800 by 1200 tablet has width 1200.
bool checkHolds(const DeviceCheck& c, const DeviceProfile& profile)
{
    const bool tablet = profile.idiom == Idiom::Tablet;
    const double shortSide = std::min(profile.portraitScreenSize.width, profile.portraitScreenSize.height);
    const double longSide = std::max(profile.portraitScreenSize.width, profile.portraitScreenSize.height);
    // Upright on a phone, across on a tablet.
    const double width = tablet ? longSide : shortSide;
    const double height = tablet ? shortSide : longSide;
    auto compareSize = [&](double v) {
        // Sizes within 0.001 count as equal, so a rounding difference cannot break an Equal check.
        if (std::fabs(v - c.value) < 0.001) return 0;
        return v < c.value ? -1 : 1;
    };
    switch (c.kind) {
    case DeviceCheck::Kind::Tablet: return tablet;
    case DeviceCheck::Kind::Phone: return !tablet;
    // Compares the text as written, since as a number "9.10" would be the same as 9.1.
    case DeviceCheck::Kind::Version: return relationHolds(c.relation, compareVersions(profile.systemVersion, c.valueText));
    case DeviceCheck::Kind::ScreenWidth: return relationHolds(c.relation, compareSize(width));
    case DeviceCheck::Kind::ScreenHeight: return relationHolds(c.relation, compareSize(height));
    }
    return false;
}

// --- matching -------------------------------------------------------------------------------------

// The item and its style parents, nearest first (at most 512 of them).
struct StyleChain {
    // Names and style classes are read once when the chain is built; a change made to an item
    // afterwards is not seen by that chain.
    struct Entry {
        // Not owning: the first item is held by the caller, the others by parents.
        const fnd::Object* item;
        std::string className;
        std::vector<std::string> styleClasses;
        // The class and its registered parents, nearest first: made the first time a selector
        // asks for a kind of class, then read by every other selector of the stylesheet.
        mutable std::vector<std::string> lineage;
        // Kept apart from lineage.empty(), because a lineage that came out empty has been made as
        // well.
        mutable bool lineageMade = false;
    };
    std::vector<Entry> entries;
    std::vector<std::shared_ptr<fnd::Object>> parents;  // kept alive while the chain is read

    explicit StyleChain(fnd::Object& item)
    {
        add(item);
        auto parent = styleParent(item);
        // The bound also ends the walk when style parents form a loop, which alternative parents
        // set from outside can do.
        for (int hops = 0; parent && hops < 512; ++hops) {
            add(*parent);
            parents.push_back(parent);
            parent = styleParent(*parent);
        }
    }
    void add(fnd::Object& item)
    {
        entries.push_back(Entry{&item, item.className(), splitClasses(styleClass(item)), {}, false});
    }
    bool partMatches(const SelectorPart& part, size_t j) const
    {
        const Entry& e = entries[j];
        if (!part.className().empty()) {
            // Without "^" the name must be the item's exact class; with it, a registered parent
            // will do. A part without a class name accepts every class.
            if (part.includeSubclasses() ? !isKind(e, part.className()) : part.className() != e.className) return false;
        }
        return part.styleClass().empty() ||
               std::find(e.styleClasses.begin(), e.styleClasses.end(), part.styleClass()) != e.styleClasses.end();
    }
    // As isKindOfClass for the entry's item.
    static bool isKind(const Entry& e, std::string_view name)
    {
        // Fills the mutable cache of a const chain. The visitor returns false throughout, so the
        // walk goes to the end of the lineage instead of stopping at a match.
        if (!e.lineageMade) {
            walkLineage(e.className, [&](const std::string& cls) {
                e.lineage.push_back(cls);
                return false;
            });
            e.lineageMade = true;
        }
        return std::find(e.lineage.begin(), e.lineage.end(), name) != e.lineage.end();
    }
};

// Whether the selector picks the first item of the chain. A part joined by ">" must match the
// entry right above the one its successor matched; a part joined by white space any entry above
// it. Trying every ancestor for every part would cost, for a selector of k parts that fails only
// at its first part, about C(depth, k); instead one row per part records at which entries the
// selector's parts up to it can match, and a running "at or above" of the row serves the white
// space joins, so the work is parts times depth.
bool selectorMatches(const Selector& s, const StyleChain& chain)
{
    const size_t k = s.parts.size();
    const size_t n = chain.entries.size();
    // The parts run from the outermost to the item itself, while the entries run from the item
    // outwards. The test also keeps the unsigned bounds in the loop from wrapping below zero.
    if (k == 0 || k > n) return false;  // every part takes an entry of its own
    // Part i can only stand at entries k-1-i .. n-1-i: the parts after it take one entry each below
    // it, the parts before it one each above it.
    std::vector<char> row(n + 1, 0), above(n + 2, 0);
    // "View Label" on the chain Label, View, Window: part 0 may stand at entries 1 to 2 and
    // matches at 1, so above[1] is set; part 1 may stand at 0 to 1 and matches at 0 because
    // above[1] is set. row[0] is then 1 and the selector matches.
    for (size_t i = 0; i < k; ++i) {
        const SelectorPart& part = s.parts[i];
        const size_t lo = k - 1 - i, hi = n - 1 - i;
        std::vector<char> next(n + 1, 0);
        bool any = false;
        for (size_t j = lo; j <= hi; ++j) {
            // row and above still describe the part before this one, and j + 1 is the entry just
            // above j. The first part has nothing before it, so its places are all reachable.
            bool reachable = i == 0 || (part.childOfPrevious() ? row[j + 1] != 0 : above[j + 1] != 0);
            if (reachable && chain.partMatches(part, j)) next[j] = 1, any = true;
        }
        // When a part fits nowhere, no later part can be reached.
        if (!any) return false;
        row.swap(next);
        // above[j]: the part matches at entry j or any entry above it.
        above[n] = above[n + 1] = 0;
        // Runs downwards because above[j] needs above[j + 1] to be done already.
        for (size_t j = n; j-- > 0;) above[j] = char(row[j] || above[j + 1]);
    }
    // The last part has to stand at the item itself; a match further up would pick an ancestor.
    return row[0] != 0;
}

// The nearest class wins: "font" on a Button is found at Button, while "alpha" goes through
// Control to View. The pointer leads into the registry's map, whose nodes stay in place when
// others are added.
const Setter* findSetter(const fnd::Object& item, const std::string& property)
{
    Registry& r = registry();
    std::string cls = item.className();
    for (int hops = 0; !cls.empty() && hops < 64; ++hops) {
        auto pit = r.properties.find(cls);
        if (pit != r.properties.end()) {
            auto sit = pit->second.find(property);
            if (sit != pit->second.end()) return &sit->second;
        }
        auto cit = r.classes.find(cls);
        // An unregistered class offers its own setters and then ends the search.
        if (cit == r.classes.end()) break;
        cls = cit->second;
    }
    return nullptr;
}

// Copies the tokens and turns nested groups into named child values recursively. The property's
// arguments are not part of the value; styleItem hands them to the setter separately.
PropertyValue valueOf(const Property& p)
{
    std::vector<std::pair<std::string, PropertyValue>> children;
    for (const Property& c : p.children) children.emplace_back(c.name, valueOf(c));
    return PropertyValue(p.values, std::move(children));
}

void registerPlatform(Registry& r)
{
    // Replaces the whole map, so this must run before other classes are registered, as it does
    // inside registry(). An empty parent ends a lineage.
    r.classes = {{"View", ""},           {"Window", "View"},    {"Label", "View"},
                 {"Control", "View"},    {"Button", "Control"},     {"ActivityIndicator", "View"},
                 {"ProgressBar", "View"}, {"SnapshotView", "View"}, {"ViewController", ""}};
    // Wraps a typed setter into the registry's form. Setters are found by class name, which proves
    // nothing about the C++ type, so the cast is checked and another type is left alone. The
    // setters below also leave the item as it was when the value cannot be read.
    auto viewProp = [&](const char* name, std::function<void(View&, const PropertyValue&)> set) {
        r.properties["View"][name] = [set](fnd::Object& item, const PropertyValue& v, const SetterArguments&) {
            if (auto* view = dynamic_cast<View*>(&item)) set(*view, v);
        };
    };
    viewProp("backgroundColor", [](View& view, const PropertyValue& v) {
        if (auto c = v.color()) view.setBackgroundColor(*c);
    });
    viewProp("alpha", [](View& view, const PropertyValue& v) {
        if (auto n = v.number()) view.setAlpha(*n);
    });
    viewProp("hidden", [](View& view, const PropertyValue& v) {
        if (auto b = v.boolean()) view.setHidden(*b);
    });
    viewProp("tintColor", [](View& view, const PropertyValue& v) {
        if (auto c = v.color()) view.setTintColor(*c);
    });
    viewProp("clipsToBounds", [](View& view, const PropertyValue& v) {
        if (auto b = v.boolean()) view.setClipsToBounds(*b);
    });
    viewProp("cornerRadius", [](View& view, const PropertyValue& v) {
        if (auto n = v.number()) view.layer()->setCornerRadius(*n);
    });
    viewProp("borderWidth", [](View& view, const PropertyValue& v) {
        if (auto n = v.number()) view.layer()->setBorderWidth(*n);
    });
    viewProp("borderColor", [](View& view, const PropertyValue& v) {
        if (auto c = v.color()) view.layer()->setBorderColor(*c);
    });
    viewProp("layoutMargins", [](View& view, const PropertyValue& v) {
        if (auto i = v.insets()) view.setLayoutMargins(*i);
    });
    auto labelProp = [&](const char* name, std::function<void(Label&, const PropertyValue&)> set) {
        r.properties["Label"][name] = [set](fnd::Object& item, const PropertyValue& v, const SetterArguments&) {
            if (auto* label = dynamic_cast<Label*>(&item)) set(*label, v);
        };
    };
    labelProp("font", [](Label& l, const PropertyValue& v) {
        if (auto f = v.font()) l.setFont(*f);
    });
    labelProp("textColor", [](Label& l, const PropertyValue& v) {
        if (auto c = v.color()) l.setTextColor(*c);
    });
    labelProp("highlightedTextColor", [](Label& l, const PropertyValue& v) {
        if (auto c = v.color()) l.setHighlightedTextColor(*c);
    });
    labelProp("numberOfLines", [](Label& l, const PropertyValue& v) {
        // The fraction is cut off: 2.9 gives 2 lines.
        if (auto n = v.number()) l.setNumberOfLines(int(*n));
    });
    labelProp("textAlignment", [](Label& l, const PropertyValue& v) {
        auto s = v.string();
        if (!s) return;
        static const std::map<std::string, TextAlignment> names = {{"left", TextAlignment::Left},
                                                                   {"center", TextAlignment::Center},
                                                                   {"right", TextAlignment::Right},
                                                                   {"justified", TextAlignment::Justified},
                                                                   {"natural", TextAlignment::Natural}};
        auto it = names.find(*s);
        // The names match exactly, case included; an unknown one keeps the present alignment.
        if (it != names.end()) l.setTextAlignment(it->second);
    });
    // A text field's typed text: the field colours its inner label itself on every change, so the
    // label rules cannot.
    r.properties["TextField"]["textColor"] = [](fnd::Object& item, const PropertyValue& v, const SetterArguments&) {
        auto* field = dynamic_cast<TextField*>(&item);
        auto c = v.color();
        if (field && c) field->setTextColor(*c);
    };
    r.properties["Button"]["titleColor"] = [](fnd::Object& item, const PropertyValue& v, const SetterArguments& a) {
        auto* button = dynamic_cast<Button*>(&item);
        auto c = v.color();
        // The state may come from the selector's or the property's square braces; without one, or
        // with an unknown name, the title colour is set for 0, which is "normal".
        if (button && c) button->setTitleColor(*c, unsigned(a.number("state").value_or(0)));
    };
    r.properties["Button"]["font"] = [](fnd::Object& item, const PropertyValue& v, const SetterArguments&) {
        auto* button = dynamic_cast<Button*>(&item);
        auto f = v.font();
        if (button && f) button->titleLabel()->setFont(*f);
    };
}

}  // namespace

// --- PropertyValue --------------------------------------------------------------------------------

PropertyValue::PropertyValue(std::vector<Token> tokens, std::vector<std::pair<std::string, PropertyValue>> children)
    : tokens_(std::move(tokens)), children_(std::move(children))
{
}

// The temporary list of pointers lives until the end of this full expression, long enough for run
// to read it through its span.
ExpressionResult evaluate(const std::vector<Token>& tokens) { return Evaluator(solid(tokens)).run(); }

// Exactly one number is wanted: "3 + 4" gives 7, "3 4" gives nothing.
std::optional<double> PropertyValue::number() const
{
    auto n = numbers();
    if (n.size() != 1) return std::nullopt;
    return n[0];
}

// Accepts one Boolean or one Number, where other than 0 means true. Expressions are not evaluated
// here.
std::optional<bool> PropertyValue::boolean() const
{
    auto s = solid(tokens_);
    if (s.size() != 1) return std::nullopt;
    if (s[0]->kind == TokenKind::Boolean) return s[0]->boolean;
    if (s[0]->kind == TokenKind::Number) return s[0]->number != 0;
    return std::nullopt;
}

std::optional<std::string> PropertyValue::string() const
{
    auto s = solid(tokens_);
    // A call such as uppercase("ab") has no operator in it, so it has to be spotted by its name
    // and parenthesis.
    bool call = s.size() > 2 && s[0]->kind == TokenKind::Name && s[1]->kind == TokenKind::OpenParen;
    if (hasOperator(tokens_) || call) {
        ExpressionResult r = Evaluator(s).run();
        // When the expression fails or gives a number, the value falls back to its written text:
        // "1 + 2" stays "1 + 2" as a string.
        if (r.text) return r.text;
    }
    std::string out;
    // A Space token becomes one blank, however it was written.
    for (const Token& t : tokens_) out += t.kind == TokenKind::Space ? " " : t.text;
    if (tokens_.empty()) return std::nullopt;
    return out;
}

std::vector<double> PropertyValue::numbers() const { return numbersOf(solid(tokens_)); }

std::optional<gfx::Size> PropertyValue::size() const
{
    auto n = numbers();
    // A single number serves as both width and height. A failed expression gives an empty list and
    // so ends at nullopt.
    if (n.size() == 1) return gfx::Size{n[0], n[0]};
    if (n.size() == 2) return gfx::Size{n[0], n[1]};
    return std::nullopt;
}

std::optional<gfx::Point> PropertyValue::point() const
{
    auto n = numbers();
    if (n.size() == 1) return gfx::Point{n[0], n[0]};
    if (n.size() == 2) return gfx::Point{n[0], n[1]};
    return std::nullopt;
}

std::optional<gfx::Rect> PropertyValue::rect() const
{
    auto n = numbers();
    if (n.size() != 4) return std::nullopt;
    // The order is x, y, width, height.
    return gfx::Rect{{n[0], n[1]}, {n[2], n[3]}};
}

std::optional<gfx::Size> PropertyValue::offset() const { return size(); }

std::optional<gfx::EdgeInsets> PropertyValue::insets() const
{
    auto n = numbers();
    // One number goes to the four sides; two are top and bottom, then left and right; four are
    // top, left, bottom, right. Three numbers are refused.
    gfx::EdgeInsets i;
    if (n.size() == 1)
        i.top = i.left = i.bottom = i.right = n[0];
    else if (n.size() == 2)
        i.top = i.bottom = n[0], i.left = i.right = n[1];
    else if (n.size() == 4)
        i.top = n[0], i.left = n[1], i.bottom = n[2], i.right = n[3];
    else
        return std::nullopt;
    return i;
}

std::optional<gfx::Color> PropertyValue::color() const
{
    auto s = solid(tokens_);
    if (s.empty()) return std::nullopt;
    if (s.size() == 1 && s[0]->kind == TokenKind::Color) return s[0]->color;
    if (s[0]->kind == TokenKind::Name && s.size() > 1 && s[1]->kind == TokenKind::OpenParen) {
        const std::string& fn = s[0]->text;
        size_t k = 2;
        while (k < s.size() && s[k]->kind != TokenKind::CloseParen) ++k;
        // The first closing parenthesis must be the last token, so a call with parentheses inside
        // its arguments is refused.
        if (k + 1 != s.size()) return std::nullopt;
        // Skips the name and "(" and leaves out ")": in rgb(255, 0, 51) k is 7, five tokens are
        // read and the colour is (1, 0, 0.2). Channels are divided by 255, while alpha is taken as
        // it stands.
        auto n = numbersOf(std::span<const Token* const>(s).subspan(2, k - 2));
        if ((fn == "rgb" && n.size() == 3) || (fn == "rgba" && n.size() == 4))
            return gfx::Color(n[0] / 255, n[1] / 255, n[2] / 255, n.size() == 4 ? n[3] : 1);
        // Hue in degrees, the other two in percent. hsbColor takes the third as brightness, so 0,
        // 100, 100 is full red.
        if ((fn == "hsl" && n.size() == 3) || (fn == "hsla" && n.size() == 4))
            return hsbColor(n[0] / 360, n[1] / 100, n[2] / 100, n.size() == 4 ? n[3] : 1);
        return std::nullopt;
    }
    if (s.size() == 1 && (s[0]->kind == TokenKind::Name || s[0]->kind == TokenKind::String)) return namedColor(s[0]->text);
    return std::nullopt;
}

std::optional<gfx::Font> PropertyValue::font() const
{
    auto s = solid(tokens_);
    if (s.empty()) return std::nullopt;
    std::string name;
    double size = 0;
    bool sized = false;
    // The words of the name come first, then the size: "Helvetica Neue 12" gives the name
    // "Helvetica Neue" at 12. A word after the size makes the value unreadable, and of several
    // numbers the last one counts.
    for (const Token* solidToken : s) {
        const Token& t = *solidToken;
        if (t.kind == TokenKind::Number) {
            size = t.number;
            sized = true;
        } else if (t.kind == TokenKind::Name || t.kind == TokenKind::String) {
            if (sized) return std::nullopt;
            if (!name.empty()) name += " ";
            name += t.text;
        } else {
            return std::nullopt;
        }
    }
    if (size <= 0) size = 17;  // the system font size
    if (name.empty() || name == "system") return gfx::Font::systemFont(size);
    if (name == "bold-system" || name == "boldSystem") return gfx::Font::boldSystemFont(size);
    return gfx::Font::withName(name, size);
}

std::optional<ImageReference> PropertyValue::image() const
{
    std::string name;
    size_t k = 0;
    while (k < tokens_.size() && isSpace(tokens_[k])) ++k;
    // A path may have been split into several tokens, so they are joined up to the first blank;
    // what follows can only be the cap insets.
    for (; k < tokens_.size() && !isSpace(tokens_[k]); ++k) name += tokens_[k].text;
    std::vector<Token> rest(tokens_.begin() + long(k), tokens_.end());
    if (name.empty()) return std::nullopt;
    ImageReference ref;
    static const std::pair<const char*, int> schemes[] = {{"caches://", 0}, {"documents://", 1}, {"appsupport://", 2}};
    bool schemed = false;
    for (const auto& [scheme, which] : schemes) {
        std::string prefix = scheme;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        std::string folder = which == 0   ? fnd::Paths::caches()
                             : which == 1 ? fnd::Paths::documents()
                                          : fnd::Paths::home() + "/Library/Application Support";
        auto path = confinedPath(folder, name.substr(prefix.size()));
        // A path that leaves its folder fails the whole value and is not looked up in the bundle
        // instead.
        if (!path) return std::nullopt;
        ref.path = *path;
        schemed = true;
        break;
    }
    if (!schemed) {
        // Other schemes are refused here, so they do not reach the bundle lookup as a resource
        // name.
        if (name.find("://") != std::string::npos) return std::nullopt;
        ref.path = fnd::Bundle::main().pathForResource(name);
        // A bundle image must be found to count, whereas a path under a scheme is returned without
        // checking that the file exists.
        if (ref.path.empty()) return std::nullopt;
    }
    // "button.png 4 8" gives insets of 4 at top and bottom and 8 at the sides. Insets that cannot
    // be read fail the image as a whole.
    if (!solid(rest).empty()) {
        auto insets = PropertyValue(rest).insets();
        if (!insets) return std::nullopt;
        ref.capInsets = insets;
    }
    return ref;
}

// --- SetterArguments ------------------------------------------------------------------------------

bool SetterArguments::has(const std::string& key) const
{
    return std::any_of(arguments_.begin(), arguments_.end(), [&](const auto& a) { return a.first == key; });
}

std::optional<double> SetterArguments::number(const std::string& key) const
{
    // State names as separate bits, so that numbers written in a sheet can combine them: 5 is
    // highlighted and selected.
    static const std::map<std::string, double> names = {
        {"normal", 0}, {"highlighted", 1}, {"disabled", 2}, {"selected", 4}};
    // The last one given wins (a property's own over its selector's).
    for (auto it = arguments_.rbegin(); it != arguments_.rend(); ++it) {
        // An argument without a value is passed over, so an earlier one with the same key can
        // still answer.
        if (it->first != key || it->second.empty()) continue;
        const Token& t = it->second.front();
        if (t.kind == TokenKind::Number) return t.number;
        if (t.kind == TokenKind::Boolean) return t.boolean ? 1 : 0;
        auto n = names.find(t.text);
        if (n != names.end()) return n->second;
        // The last argument with a value decides: when it is unreadable, the search does not go
        // back to an earlier one.
        return std::nullopt;
    }
    return std::nullopt;
}

std::optional<std::string> SetterArguments::text(const std::string& key) const
{
    for (auto it = arguments_.rbegin(); it != arguments_.rend(); ++it)
        if (it->first == key && !it->second.empty()) return it->second.front().text;
    return std::nullopt;
}

// --- registry ---------------------------------------------------------------------------------------

void registerClass(const std::string& name, const std::string& parent) { registry().classes[name] = parent; }

// Also given to the parser as its class check; a name used merely as a parent elsewhere does not
// count as registered.
bool classExists(const std::string& name) { return registry().classes.count(name) > 0; }

bool isKindOfClass(const fnd::Object& item, const std::string& name)
{
    return walkLineage(item.className(), [&](const std::string& cls) { return cls == name; });
}

// A second registration for the same class and property replaces the first.
void registerProperty(const std::string& className, const std::string& property, Setter setter)
{
    registry().properties[className][property] = std::move(setter);
}

// --- style classes -----------------------------------------------------------------------------------

std::string styleClass(const fnd::Object& item)
{
    fnd::Any v = item.associatedValue(keys().classes);
    const std::string* s = std::any_cast<std::string>(&v);
    return s ? *s : std::string();
}

void setStyleClass(fnd::Object& item, const std::string& value) { item.setAssociatedValue(keys().classes, value); }

void addStyleClass(fnd::Object& item, const std::string& value)
{
    // The value is compared as one word. Changing style classes does not mark the item, so the
    // caller has to ask for restyling.
    if (value.empty() || hasStyleClass(item, value)) return;
    std::string now = styleClass(item);
    setStyleClass(item, now.empty() ? value : now + " " + value);
}

void removeStyleClass(fnd::Object& item, const std::string& value)
{
    // Rebuilds the list from its words, which removes repeated entries of the value and leaves
    // single blanks between the others.
    std::string out;
    for (const auto& c : splitClasses(styleClass(item))) {
        if (c == value) continue;
        if (!out.empty()) out += " ";
        out += c;
    }
    setStyleClass(item, out);
}

bool hasStyleClass(const fnd::Object& item, const std::string& value)
{
    for (const auto& c : splitClasses(styleClass(item)))
        if (c == value) return true;
    return false;
}

void setAlternativeStyleParent(fnd::Object& item, const std::shared_ptr<fnd::Object>& parent)
{
    // Held weakly, so the item does not keep its style parent alive. A null parent stores an empty
    // pointer, which brings back the ordinary parent.
    item.setAssociatedValue(keys().parent, std::weak_ptr<fnd::Object>(parent));
}

std::shared_ptr<fnd::Object> alternativeStyleParent(const fnd::Object& item)
{
    fnd::Any v = item.associatedValue(keys().parent);
    const auto* w = std::any_cast<std::weak_ptr<fnd::Object>>(&v);
    return w ? w->lock() : nullptr;
}

// A provider decides alone: its answer stands even when null, and a parent set by
// setAlternativeStyleParent is not read here. For other items that parent comes before the view
// hierarchy.
std::shared_ptr<fnd::Object> styleParent(fnd::Object& item)
{
    if (auto* provider = dynamic_cast<StyleParentProvider*>(&item)) {
        if (auto alt = provider->alternativeStyleParent()) return alt;
        return provider->styleParent();
    }
    if (auto alt = alternativeStyleParent(item)) return alt;
    if (auto* view = dynamic_cast<View*>(&item)) {
        // A controller is put between its view and the superview: the view answers with the
        // controller, and the controller below answers with its view's superview. Selectors can so
        // name the controller as an ancestor.
        Responder* next = view->nextResponder();
        if (auto* controller = dynamic_cast<ViewController*>(next)) {
            // isViewLoaded is asked first, so view() is not called on a controller whose view is
            // not loaded.
            if (controller->isViewLoaded() && controller->view().get() == view) return controller->sharedAs<fnd::Object>();
        }
        return view->superview();
    }
    if (auto* controller = dynamic_cast<ViewController*>(&item)) {
        if (controller->isViewLoaded()) return controller->view()->superview();
    }
    return nullptr;
}

// --- conditions ------------------------------------------------------------------------------------

bool conditionsHold(const std::vector<DeviceCondition>& conditions)
{
    const DeviceProfile& profile = DeviceProfile::current();
    // No conditions at all hold; a condition without alternatives does not, and an alternative
    // without checks does.
    for (const DeviceCondition& cond : conditions) {
        bool any = false;
        for (const auto& alternative : cond) {
            bool all = std::all_of(alternative.begin(), alternative.end(),
                                   [&](const DeviceCheck& c) { return checkHolds(c, profile); });
            if (all) {
                any = true;
                break;
            }
        }
        if (!any) return false;
    }
    return true;
}

// --- Styler -----------------------------------------------------------------------------------------

Styler& Styler::defaultStyler()
{
    static Styler* styler = new Styler;
    return *styler;
}

// A failed read fills the error and leaves the present path and sheet in use. A new sheet does not
// restyle anything by itself.
bool Styler::setFilePath(const std::string& path, fnd::ErrorPtr* error)
{
    if (error) *error = nullptr;
    if (path.empty()) {
        path_.clear();
        sheet_.reset();
        // An empty path goes back to the built-in sheet, which the next call of styleSheet reads
        // afresh.
        builtInTried_ = false;
        return true;
    }
    ParseOptions options;
    options.classExists = classExists;
    // Variables are handed over at reading time, so one set later takes effect with the next read.
    options.variables = variables_;
    ParseResult result = parseFile(path, options);
    if (!result.sheet) {
        const ParseError& e = *result.error;
        if (error) {
            auto err = fnd::Error::make(kStyleSheetErrorDomain, 1, e.description);
            err->userInfo["reason"] = e.reason;
            err->userInfo["line"] = int64_t(e.line);
            err->userInfo["path"] = e.path;
            err->userInfo["near"] = e.near;
            *error = err;
        }
        return false;
    }
    path_ = path;
    sheet_ = result.sheet;
    return true;
}

void Styler::setVariable(const std::string& name, const std::string& text) { variables_[name] = text; }

bool Styler::loadBuiltIn()
{
    // Set before reading, so a sheet that is missing or broken is tried and logged once and not
    // again for each styled item.
    builtInTried_ = true;
    std::string path = fnd::Bundle::main().pathForResource(kBuiltInStyleSheetName, kStyleSheetExtension);
    ParseOptions options;
    options.classExists = classExists;
    options.variables = variables_;
    ParseResult result = parseFile(path.empty() ? fnd::Bundle::main().resourcesPath() + "/" + kBuiltInStyleSheetName +
                                                      "." + kStyleSheetExtension
                                                : path,
                                   options);
    if (!result.sheet) {
        fnd::Console::log("Error parsing built-in stylesheet: " + result.error->fullText());
        return false;
    }
    sheet_ = result.sheet;
    return true;
}

std::shared_ptr<const StyleSheet> Styler::styleSheet()
{
    // With a path set, or after a failed attempt, this can return null, and styling then does
    // nothing.
    if (!sheet_ && path_.empty() && !builtInTried_) loadBuiltIn();
    return sheet_;
}

void Styler::styleItem(fnd::Object& item)
{
    // Cleared before the work, so that a setter which marks the item again is not undone at the
    // end. It is cleared even when there is no sheet.
    item.setAssociatedValue(keys().pending, false);
    // This copy keeps the nodes alive for the Match pointers, even if a setter replaces the
    // styler's sheet meanwhile.
    auto sheet = styleSheet();
    if (!sheet) return;
    struct Match {
        int precedence;
        size_t order;
        const StyleNode* node;
        Arguments arguments;
    };
    std::vector<Match> matches;
    const StyleChain chain(item);
    for (const StyleNode& node : sheet->nodes) {
        // A node counts once, with its strongest matching selector and that selector's arguments;
        // of equals the first one stays. The -1 stands for no match.
        int best = -1;
        Arguments args;
        for (const Selector& s : node.selectors) {
            if (!selectorMatches(s, chain)) continue;
            int p = s.precedence();
            if (p > best) best = p, args = s.arguments();
        }
        // Device conditions are checked after the selectors, so nodes that do not match skip them.
        if (best < 0 || !conditionsHold(node.conditions)) continue;
        matches.push_back(Match{best, node.order, &node, std::move(args)});
    }
    // Weakest first, then by place in the file: setters overwrite one another, so the value
    // applied last is the one that stays. Properties that no longer match are not reset.
    std::stable_sort(matches.begin(), matches.end(), [](const Match& a, const Match& b) {
        return a.precedence != b.precedence ? a.precedence < b.precedence : a.order < b.order;
    });
    for (const Match& m : matches) {
        for (const Property& p : m.node->properties) {
            const Setter* setter = findSetter(item, p.name);
            // A property unknown to the item's class and its parents is passed over without a
            // message.
            if (!setter) continue;
            Arguments args = m.arguments;
            // The property's arguments go behind the selector's, because SetterArguments reads
            // from the back and so prefers them.
            args.insert(args.end(), p.arguments.begin(), p.arguments.end());
            // An exception from one setter is logged and the remaining properties are still
            // applied.
            try {
                (*setter)(item, valueOf(p), SetterArguments(std::move(args)));
            } catch (const std::exception& e) {
                fnd::Console::log(std::string("Style property ") + p.name + " failed: " + e.what());
            }
        }
    }
    item.setAssociatedValue(keys().styled, true);
}

void Styler::setNeedsUpdateStyling(fnd::Object& item)
{
    // An item already marked is in marked_ already.
    if (!needsUpdateStyling(item)) marked_.push_back(item.weak_from_this());
    // Must follow the check above, which would otherwise find the mark just set and leave the item
    // out of marked_.
    item.setAssociatedValue(keys().pending, true);
    // An item can be queued several times; the first turn clears its flag and the later ones skip
    // it.
    deferred_.push_back(item.weak_from_this());
    if (deferredScheduled_) return;
    deferredScheduled_ = true;
    // Named for the tracking mode as well, so the pass is not held up while the run loop is in it.
    fnd::RunLoop::main().perform(
        [] {
            Styler& s = defaultStyler();
            // Reset before styling, so that an item marked by a setter during the pass schedules
            // another one.
            s.deferredScheduled_ = false;
            // Taken out of the member first, because marking during the pass appends to deferred_
            // and could invalidate the loop. The clear follows because a moved-from container has
            // no guaranteed content.
            auto items = std::move(s.deferred_);
            s.deferred_.clear();
            for (auto& weak : items)
                if (auto item = weak.lock())
                    if (flag(*item, keys().pending)) s.styleItem(*item);
            s.dropUnmarked();
        },
        {fnd::kDefaultRunLoopMode, fnd::kTrackingRunLoopMode});
}

// Clears the flag alone; the entries left in deferred_ and marked_ are skipped or dropped later
// because of it.
void Styler::cancelUpdateStyling(fnd::Object& item) { item.setAssociatedValue(keys().pending, false); }

bool Styler::needsUpdateStyling(const fnd::Object& item) const { return flag(item, keys().pending); }

void Styler::markTreeForRestyling(View& root)
{
    root.traverse([this](View& v) { setNeedsUpdateStyling(v); });
}

// Styles marked views at once instead of waiting for the run loop. The callback still comes, finds
// their flags cleared and skips them.
void Styler::restyleTreeNow(View& root)
{
    root.traverse([this](View& v) {
        if (needsUpdateStyling(v)) styleItem(v);
    });
}

namespace {

// Depth first, stopping at the first marked view.
bool anyPendingInTree(const Styler& styler, View& root)
{
    if (styler.needsUpdateStyling(root)) return true;
    for (const auto& sub : root.subviews())
        if (sub && anyPendingInTree(styler, *sub)) return true;
    return false;
}

}  // namespace

// Changes marked_ in a const method: the entries removed are dead or no longer marked and so
// cannot affect an answer.
void Styler::dropUnmarked() const
{
    std::erase_if(marked_, [this](const std::weak_ptr<fnd::Object>& weak) {
        auto item = weak.lock();
        return !item || !needsUpdateStyling(*item);
    });
}

bool Styler::isStylingPending(View& root) const
{
    // Rows ask at every layout, and almost always nothing of theirs waits. Only setNeedsUpdateStyling
    // sets the mark, and it notes the item in marked_; so the items that still wait are found there
    // (the rest are dropped), and a view of them waits in this tree when the root is one of its
    // superviews. When many wait, walking the tree is cheaper.
    constexpr size_t kMostToClimbFrom = 16;
    std::vector<std::shared_ptr<View>> waiting;
    bool tooMany = false;
    std::erase_if(marked_, [&](const std::weak_ptr<fnd::Object>& weak) {
        auto item = weak.lock();
        if (!item || !needsUpdateStyling(*item)) return true;
        // With 16 views collected, one more waiting item sets tooMany. The pass still runs to the
        // end, so marked_ is cleaned in either case. Waiting items that are not views are kept but
        // make no tree pending.
        if (waiting.size() == kMostToClimbFrom) tooMany = true;
        else if (auto view = std::dynamic_pointer_cast<View>(item)) waiting.push_back(std::move(view));
        return false;
    });
    if (tooMany) return anyPendingInTree(*this, root);
    // Each climb starts at the view itself, so a marked root counts as pending too.
    for (auto& view : waiting)
        for (auto v = view; v; v = v->superview())
            if (v.get() == &root) return true;
    return false;
}

bool Styler::isStyled(const fnd::Object& item) const { return flag(item, keys().styled); }

void Styler::resetForTesting()
{
    Styler& s = defaultStyler();
    s.path_.clear();
    s.sheet_.reset();
    s.builtInTried_ = false;
    s.variables_.clear();
    s.deferred_.clear();
    // A callback already handed to the run loop still runs; it finds deferred_ empty or holding
    // items marked since. Registered classes and the flags on items stay as they are.
    s.deferredScheduled_ = false;
}

}  // namespace ui::style
