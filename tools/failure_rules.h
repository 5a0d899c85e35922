// What a failed run means and what to do about it: one entry for every check of the
// plug-in that a template, its data or its options can trip, beside the rules of
// html_fcns/template_rules.h. The plug-in's reports stay as they are; the html-table
// command finds the entry of a report and explains it (failure.cpp), and docs/errors.md
// shows the table. Constants only.
#ifndef HT_TOOLS_FAILURE_RULES_H
#define HT_TOOLS_FAILURE_RULES_H

#include <cstdint>

/// What the report is about, which tells where the failing element is to be found.
enum class FailureSite : std::uint8_t {
  // Every template-error entry, that is every one with a null unit, uses this site, and so do
  // those failed checks that can trip in constructs of many kinds. Example: a single number read
  // at element 2 gives index 1, so `index==0` fails, and the path to the element that asked for it
  // is the useful clue, not the number itself.
  Element,        // the element that the report's element path names
  // Both entries with this site come from the code that reads values. One is tripped by a cell
  // array with a cell that is not a text, e.g. ["a", 3] on its second cell; the other by a text,
  // or a list of texts, that stands where a count is wanted. In both cases the tag resolved and
  // its value is what does not fit, unlike TagPath, where the walk to the value breaks off.
  TagValue,       // a '#' tag whose value the plug-in cannot take
  // Example: with '#a.b' and a text in a, the step to b finds a text where it needs a structure. A
  // structure that merely lacks the field b is another case: it ends in the template error "Could
  // not find field", whose site is Element.
  TagPath,        // a '#' tag whose path steps into something that is not a structure
  // The failed expression, `vxIsStruct(subNode)`, is the same as for TagPath; only the unit,
  // loops.cpp against context.cpp, tells the two apart. A list such as ["a", "b"] as target lands
  // here, whereas a target that is no text, or is no '#' tag, is reported as a template error with
  // the site Element.
  ForEachSubject, // a ForEach whose target is not a structure array
  // The trouble lies in an argument and not in the function, so the remedy changes what is passed:
  // the structure that holds the list, plus the field's name as a text, in place of the list
  // itself.
  HostArgument,   // a call that hands a host function a value it cannot pass
  // Two checks lead here. `argCnt <= MAX_VL_ARGS` lets 20 arguments through and fails at 21.
  // `status==0 && plhs[0] != NULL` fails on an error status as well as on a missing first output,
  // and the report does not say which, so the cause of that entry has to name several
  // possibilities.
  HostCall,       // a host function that failed or gave nothing back
  // It shares the expression `status==0 && plhs[0] != NULL` with HostCall, but the unit is
  // expression.cpp: the template holds an operator there and no '&' function, so a search for a
  // function call would look for the wrong thing. Operands whose sizes do not match are a typical
  // trigger.
  OperatorCall,   // an expression whose operator the host computes and could not
  // Entries with this site, and no others, fill in `functions`. Where that names several, as
  // `argCnt==2` does with in_href and in_tabstr, unit and expression do not tell which of them was
  // called, so a call of either one in the template is a candidate.
  ReportCall,     // a call of one of the report functions the entry names
  // Its one entry is about the alignment. In {'CellFormat', value, span, alignment} that is the
  // fourth cell with the keyword counted, but the third without it, which is why the plug-in's own
  // text speaks of the third tag. A CellFormat without a value is a template error and has the
  // site Element.
  CellFormat,     // a CellFormat construct
  // Example: 'Foreach' trips this, since the case of the letters counts. Misspelt keywords with
  // other first letters end up elsewhere: one that begins with C, but is neither Cat nor
  // CellFormat, can surface as "Value could not be written to output".
  Keyword,        // a construct whose keyword begins with F but is neither ForEach nor ForN
  // The check `numCells > 2` counts the keyword: {'ForN', 3} has two cells and fails, {'ForN', 3,
  // '$x'} has three and passes. The second entry with this site is for a ForN that has enough
  // cells but whose count is not a number.
  ForN,           // a ForN construct
  // No template element is at fault, so the place has to be sought in the options input, which has
  // its own positions in CallInputs. The limit on entries is exclusive: `fieldLength<100` passes
  // 99 and fails at 100.
  Options,        // the table options, not the template
  // No single element is to blame, so the remedies speak of the table's size or the process's
  // memory. One entry is a length limit and not a failed allocation: `newLength <= UINT32_MAX -
  // 16` accepts at most 4294967279, so a longer text fails however much memory is free.
  Memory,         // not enough memory, whatever the template
};

// Unit, text and, where set, `printed` identify a report; the other fields say what to tell the
// user. No single field is enough: `false` occurs as the expression in five units, and `input !=
// NULL` in two. Rows are filled by position, and five of the members besides the key's `unit` and
// `site` are plain C strings, so a swapped or forgotten one still compiles: without the nullptr
// for `functions`, the cause would slide into that field and the remedy into `cause`. The pointers
// refer to string literals, which live as long as the program, so nothing is owned or freed.
struct FailureRule {
  /// The source unit of a failed check, as its report names it; null for a template
  /// error, whose report starts with "ERROR: ".
  const char *unit;
  /// The check's expression as the report prints it, or the template error's message
  /// as a printf format (its conversions match any text).
  const char *text;
  // This belongs to the entry as a whole and cannot be derived from the expression alone: `false`
  // goes with TagValue, ForN, CellFormat, Keyword, HostArgument or ReportCall, depending on the
  // unit and the text printed before it. A new entry therefore needs its site chosen by what the
  // check looks at.
  FailureSite site;
  /// For ReportCall: the report functions that make this check, separated by blanks.
  const char *functions;
  // A phrase without a closing full stop, as in all entries; keep new ones alike. Limits are
  // written out here, not taken from the report: "nested more than 511 deep" stands beside a
  // message with %d, and "48 cells or more" beside MAX_CELL_ARGS. When such a limit changes in the
  // plug-in, this wording must change with it.
  const char *cause;
  // Advice in the imperative, again without a full stop. Numbers must agree with the check's
  // comparison: `numCells < MAX_CELL_ARGS` fails at 48, so the advice says at most 47, while
  // `argCnt <= MAX_VL_ARGS` still allows the 20 it names. Some remedies lean on what is printed
  // around them, such as "the fields it has are listed above", which holds because the account
  // follows the plug-in's report.
  const char *remedy;
  /// Text that the plug-in prints before this check, where two checks share their unit
  /// and expression; null when the unit and the expression tell the check.
  const char *printed = nullptr;
};

// Texts must match the plug-in's to the character, uneven spacing, line ends and the spelling
// "taget" included; tidying one would cut its entry off from its report. Two entries share
// constructs.cpp and `false`: the one with `printed` stands first, so that a search from the top
// can try the narrower case before the general one. Some messages contain others: "ForEach loops
// nested more than %d deep" is also the tail of the "Named ForEach" message, so a match has to
// start at the message's beginning. The array takes its size from the rows, so a new entry needs
// no count.
inline constexpr FailureRule FAILURE_RULES[] = {
    // --- Failed checks ---
    {"html_table/values.cpp", "vxIsChar(vxGetCell(input, i))", FailureSite::TagValue, nullptr,
     "a tag yields a cell array (a list) that holds something other than a text; the plug-in reads a "
     "cell array as a list of texts",
     "make every element of the list a text in the data (JSON: [\"a\", \"b\"]; a null among texts reads as "
     "the empty text), or keep the values in a list of objects and loop over it with ForEach"},
    {"html_table/values.cpp", "false", FailureSite::TagValue, nullptr,
     "a text or a list of texts was used where a count of elements is needed",
     "give a number or an array of numbers there"},
    {"html_table/values.cpp", "input != NULL", FailureSite::Element, nullptr,
     "an element that yields no value (a ForEach, an If, CellFormat, a row break, a function without a "
     "result) was used where a value is needed",
     "use an element that yields a value there: a text, a number, a tag or a function with a result"},
    {"html_table/values.cpp", "index==0", FailureSite::Element, nullptr,
     "a single number was read at an element number other than 1", "give an array, or read element 1"},
    {"html_table/values.cpp", "output!=NULL", FailureSite::Memory, nullptr, "the host had no memory left",
     "make the table smaller, or give the process more memory"},
    {"html_table/values.cpp", "input->strArray != NULL", FailureSite::Memory, nullptr,
     "the host had no memory left", "make the table smaller, or give the process more memory"},
    {"html_table/context.cpp", "vxIsStruct(subNode)", FailureSite::TagPath, nullptr,
     "a tag looks for a field in something that is not a structure: a dotted path goes through a text, "
     "a number or a list, or the data itself is not a structure",
     "name fields only of structures: check the path against the data (html-table check TEMPLATE --data "
     "DATA shows it), and loop over a list of objects with ForEach instead of stepping into it"},
    {"html_table/context.cpp", "gDataCtxt.depth==1", FailureSite::Element, nullptr,
     "a ForEach over the data itself ('#.') stands inside a ForEach over a field",
     "loop over the data itself only outside every ForEach over a field"},
    {"html_table/loops.cpp", "vxIsStruct(subNode)", FailureSite::ForEachSubject, nullptr,
     "the target of a ForEach is not a structure array: ForEach runs over a list of objects, not over a "
     "list of texts or numbers",
     "make the target a list of objects (JSON: [{\"name\": \"a\"}, ...]), or, for a list of texts, write "
     "it with the tag alone (one cell per text) or join it with strjoin"},
    {"html_table/loops.cpp", "numCells > 2", FailureSite::ForN, nullptr,
     "a ForN has no count or no body", "write {'ForN', count, body...}"},
    {"html_table/loops.cpp", "false", FailureSite::ForN, nullptr,
     "the count of a ForN is not a number", "give the count as a number, or a tag of a number"},
    {"html_table/constructs.cpp", "numCells < MAX_CELL_ARGS", FailureSite::Element, nullptr,
     "a construct has 48 cells or more", "split the construct: at most 47 cells, its keyword included"},
    {"html_table/constructs.cpp", "false", FailureSite::CellFormat, nullptr,
     "the alignment of a CellFormat (its fourth cell, after the value and the span) is not a text",
     "give the alignment as a text such as '$left', '$center' or '$right'",
     "\nThe third tag in the {'C',...} construct should be a string.\n"},
    {"html_table/constructs.cpp", "false", FailureSite::Keyword, nullptr,
     "the keyword of a construct begins with F but is neither ForEach nor ForN",
     "spell ForEach and ForN exactly, in this case"},
    {"html_table/expression.cpp", "status==0 && plhs[0] != NULL", FailureSite::OperatorCall, nullptr,
     "an operator of an expression on an array, which the host computes, failed",
     "give the operator operands that the host can compute with: numbers, or numeric arrays of matching "
     "sizes"},
    {"html_table/expression.cpp", "stackDepth>0", FailureSite::Element, nullptr,
     "an expression ends with no value", "give the expression an operand"},
    {"html_table/expression.cpp", "stackDepth>1", FailureSite::Element, nullptr,
     "an operator of an expression has fewer operands than it needs", "put both operands before the operator"},
    {"html_table/expression.cpp", "input != NULL", FailureSite::Element, nullptr,
     "an operand of an expression yields no value", "use operands that yield a number or an array"},
    {"html_table/options.cpp", "fieldLength<100", FailureSite::Options, nullptr,
     "the options give 100 or more row or column entries", "give at most 99"},
    {"html_table/options.cpp", "vxIsChar(input)", FailureSite::Options, nullptr,
     "an option that must be a text (tableAttributes, imageDir, an alignment) is not one",
     "write that option as a text"},
    {"html_table/options.cpp", "vxIsStruct(input)", FailureSite::Options, nullptr,
     "the table options are not a structure", "write the options as a structure, e.g. struct('textSize', 2)"},
    {"html_fcns/dispatch.cpp", "false", FailureSite::HostArgument, nullptr,
     "a host function was given a list of texts, which the plug-in cannot hand to the host "
     "(\"Argument type is not valid for a VORLAN function\")",
     "hand the host the structure that holds the list and name its field: {'&strjoin', s, '$field', "
     "delimiter}; in a ForEach over a list of objects, {'&strjoin', '#.', '$field', delimiter, '@1'} joins "
     "the list of the row's element",
     "Argument type is not valid for a VORLAN function"},
    {"html_fcns/dispatch.cpp", "argCnt <= MAX_VL_ARGS", FailureSite::HostCall, nullptr,
     "a host function was given more than 20 arguments", "give a host function at most 20 arguments"},
    {"html_fcns/dispatch.cpp", "status==0 && plhs[0] != NULL", FailureSite::HostCall, nullptr,
     "a host function failed, does not exist, or gave no value back",
     "do as the host's error text on the function line says; html-table check names a function that does "
     "not exist"},
    {"html_fcns/report.cpp", "argCnt>=2", FailureSite::ReportCall,
     "in_bargraph in_covpercent in_covperratios in_covratios",
     "a ratio or bar graph was given fewer than two arguments", "give the numerator and the denominator"},
    {"html_fcns/report.cpp", "argCnt==2", FailureSite::ReportCall, "in_href in_tabstr",
     "in_href or in_tabstr was not given exactly two arguments", "give a text and a number"},
    {"html_fcns/report.cpp", "argCnt==3", FailureSite::ReportCall, "in_tocentry",
     "in_tocentry was not given exactly three arguments", "give a text, the item number and the depth"},
    {"html_fcns/report.cpp", "(inputs[0])->type==DATA_STR_TYPE", FailureSite::ReportCall, "in_href",
     "the first argument of in_href is not a text", "give the link's text first, e.g. '#name' of a text field"},
    {"html_fcns/report.cpp", "inputs[0]->type == DATA_STR_TYPE", FailureSite::ReportCall, "in_tabstr in_tocentry",
     "the first argument of in_tabstr or in_tocentry is not a text", "give the text first"},
    {"html_fcns/report.cpp", "false", FailureSite::ReportCall, "in_href",
     "the object number of in_href (its second argument) is not a number", "give the object number as a number"},
    {"src/utils/strutils.cpp", "newLength <= UINT32_MAX - 16", FailureSite::Memory, nullptr,
     "a text of the table grew beyond 4 GiB", "make the table smaller"},
    {"src/utils/strutils.cpp", "data->string = kzMalloc( maxLength*sizeof(char) )", FailureSite::Memory, nullptr,
     "the host had no memory left", "make the table smaller, or give the process more memory"},
    {"src/utils/strutils.cpp", "data->string = kzRealloc( data->string, (maxLength)*sizeof(char) )",
     FailureSite::Memory, nullptr, "the host had no memory left",
     "make the table smaller, or give the process more memory"},

    // --- Template errors ---
    {nullptr, "Could not find field '%s' \nreferenced by the tag '%s'\n\n", FailureSite::Element, nullptr,
     "a tag names a field that the data does not have there",
     "use a field of the data at that place (the fields it has are listed above); outside a ForEach, "
     "fields are those of the data itself"},
    {nullptr, "\nThe tag '%s' could not be interpreted.  Possible missing $\n", FailureSite::Element, nullptr,
     "a text does not begin with a tag: $ text, # field, @ counter, & function or \\n",
     "begin literal text with $, e.g. '$Total'"},
    {nullptr, "Unrecognized escape sequence", FailureSite::Element, nullptr,
     "a text begins with a backslash other than the row break", "the only escape is the row break '\\n'"},
    {nullptr, "Unrecognized cell tag, \"%s\".", FailureSite::Element, nullptr,
     "the keyword of a construct names no construct",
     "begin the construct with ForEach, ForN, If, Cat, CellFormat, a '#' tag, an '&' function or '%'"},
    {nullptr, "Expected a character keyword", FailureSite::Element, nullptr,
     "the first cell of a construct is not a text", "begin every construct with its keyword"},
    {nullptr, "Expected a scalar numeric value", FailureSite::Element, nullptr,
     "a subscript of an index construct is not a number", "give the subscripts as numbers, e.g. {'#m', 2, 1}"},
    {nullptr, "Variable being indexed is not a cell array or full double array", FailureSite::Element, nullptr,
     "an index construct reads from something other than a list or a numeric or logical array (a structure "
     "array, a text)",
     "loop over a structure array with ForEach; index only lists and numeric arrays"},
    {nullptr, "Subscript %zu of the index construct '%s' is %d; subscripts start at 1", FailureSite::Element,
     nullptr, "a subscript is 0 or less", "count subscripts from 1"},
    {nullptr, "The index construct '%s' reads from an empty array", FailureSite::Element, nullptr,
     "an index construct reads from an empty array", "check that the array has elements, e.g. with an If"},
    {nullptr, "Subscript %zu of the index construct '%s' is %d, %s", FailureSite::Element, nullptr,
     "a subscript lies beyond the array", "read only elements that the array has"},
    {nullptr, "CellFormat construct requires a value to write", FailureSite::Element, nullptr,
     "a CellFormat has no value", "write {'CellFormat', value, span, alignment}"},
    {nullptr, "Expected a character entry", FailureSite::Element, nullptr,
     "the target of a ForEach is not a text", "give the target as a tag, e.g. '#items'"},
    {nullptr, "ForEach construct requires 3 entries", FailureSite::Element, nullptr,
     "a ForEach has no target or no body", "write {'ForEach', '#items', body...}"},
    {nullptr, "ForEach taget should be a field name", FailureSite::Element, nullptr,
     "the target of a ForEach is not a '#' tag", "give the target as a tag, e.g. '#items'"},
    {nullptr, "If construct requires a condition", FailureSite::Element, nullptr, "an If has no condition",
     "write {'If', condition, then..., 'Else', else...}"},
    {nullptr, "Could not convert a value to integer\n", FailureSite::Element, nullptr,
     "a text, a list or an array was given where one number is needed (a span, a count, a number of a "
     "report function)",
     "give one number there; a number held as a text in the data must be a number there"},
    {nullptr, "Trying to index outside the VORLAN array bounds", FailureSite::Element, nullptr,
     "an element number lies beyond the array", "read only elements that the array has"},
    {nullptr, "Trying to index a non-double or sparse VORLAN array", FailureSite::Element, nullptr,
     "an array of integers or a sparse array was read by element", "give full double arrays"},
    {nullptr, "Trying to index a non-numeric value", FailureSite::Element, nullptr,
     "a text was read as a number", "give numbers there"},
    {nullptr, "Could not convert value to a string", FailureSite::Element, nullptr,
     "Cat was given an array, a list or another value without a text form",
     "join only texts and single numbers; join a list with strjoin"},
    {nullptr, "Value could not be written to output", FailureSite::Element, nullptr,
     "a value that is not a text or a number was to be written as a cell: an array, a structure, or what "
     "a keyword that begins with C other than Cat and CellFormat yields",
     "write single texts and numbers; loop over a structure array with ForEach, write an array's elements "
     "with an index construct"},
    {nullptr, "Constructs nested more than %d deep", FailureSite::Element, nullptr,
     "constructs are nested more than 511 deep", "nest less deeply"},
    {nullptr, "Loops nested more than %d deep", FailureSite::Element, nullptr,
     "loops are nested more than 100 deep", "nest less deeply"},
    {nullptr, "ForEach loops nested more than %d deep", FailureSite::Element, nullptr,
     "ForEach loops are nested more than 99 deep", "nest less deeply"},
    {nullptr, "Named ForEach loops nested more than %d deep", FailureSite::Element, nullptr,
     "ForEach loops over fields are nested more than 63 deep", "nest less deeply"},
    {nullptr, "The tag '%s' goes out %d ForEach levels, but only %d enclose it", FailureSite::Element, nullptr,
     "a tag has more '<' than there are ForEach loops around it", "use one '<' per ForEach level outwards"},
    {nullptr, "The tag '%s' names no loop", FailureSite::Element, nullptr,
     "an '@' tag has no loop number", "write '@1' for the innermost loop, '@2' for the one around it"},
    {nullptr, "The tag '%s' names loop %d, but %d loops enclose it", FailureSite::Element, nullptr,
     "an '@' tag names more loops than enclose it", "count loops from the innermost, '@1', outwards"},
};

#endif
