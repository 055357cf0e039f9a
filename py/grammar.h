// The Python grammar as the parser walks it: one X-macro list of 176 numbered rules.
//
// Each entry is VN_GRAMMAR_RULE(name, kind, flags, args...) and its position in the list is the
// rule id. The ids are fixed: the compiler dispatches on ids 0..57 with a handler each,
// 58 is the const_object pseudo-rule (a folded constant, never matched from tokens), and the
// parse tree stores ids in 8 bits. Do not reorder.
//
// kind:  OR    alternatives, tried in order; the first that starts is taken
//        AND   a sequence; NAME tokens are kept as leaves, other tokens are dropped
//        LIST  a repetition: LIST_SEP item sep (item sep)* ; LIST_PLUS item+ ;
//              LIST_SEP_TRAIL like LIST_SEP with an optional trailing separator
// flags: IDENT a finished AND rule with exactly one non-null child is replaced by that child
//        BLANK an extra null child is appended, a slot the compiler fills with the scope it
//              creates (functions, lambdas, classes, comprehensions)
// args:  T(token) a token by its VN_TOKEN_ name, R(rule) a rule, O(rule) an optional rule.
//
// The parser needs at most one token of look-ahead: a rule fails without consuming anything or
// succeeds; a rule that fails after consuming a token is a syntax error.
#pragma once

#include <cstdint>

// Operator precedence comes from nesting: each level's operands are the next tighter level, so in
// 1 + 2 * 3 arith_expr adds two terms and the second holds 2 * 3. The right side of ** is a
// factor, so 2 ** -1 parses and 2 ** 3 ** 2 groups from the right. Some operands are narrower than
// test on purpose: exprlist takes expr, or a for loop's target would swallow its "in" as a
// comparison; comp_for takes or_test, or "a if b" in [x for x in a if b] would start a conditional
// and demand an else. period_or_ellipsis accepts ELLIPSIS because the lexer joins three dots into
// one token.
#define VN_GRAMMAR_RULES(X) \
    X(file_input, AND, IDENT, O(file_input_2)) \
    X(file_input_2, LIST_PLUS, NONE, R(file_input_3)) \
    X(decorated, AND, IDENT, R(decorators), R(decorated_body)) \
    X(funcdef, AND, BLANK, T(KW_DEF), T(NAME), T(DEL_PAREN_OPEN), O(typedargslist), \
      T(DEL_PAREN_CLOSE), O(funcdefrettype), T(DEL_COLON), R(suite)) \
    X(simple_stmt_2, LIST_SEP_TRAIL, NONE, R(small_stmt), T(DEL_SEMICOLON)) \
    X(expr_stmt, AND, NONE, R(testlist_star_expr), O(expr_stmt_2)) \
    X(testlist_star_expr, LIST_SEP_TRAIL, NONE, R(testlist_star_expr_2), T(DEL_COMMA)) \
    X(del_stmt, AND, NONE, T(KW_DEL), R(exprlist)) \
    X(pass_stmt, AND, NONE, T(KW_PASS)) \
    X(break_stmt, AND, NONE, T(KW_BREAK)) \
    X(continue_stmt, AND, NONE, T(KW_CONTINUE)) \
    X(return_stmt, AND, NONE, T(KW_RETURN), O(testlist)) \
    X(yield_stmt, AND, NONE, R(yield_expr)) \
    X(raise_stmt, AND, NONE, T(KW_RAISE), O(raise_stmt_arg)) \
    X(import_name, AND, NONE, T(KW_IMPORT), R(dotted_as_names)) \
    X(import_from, AND, NONE, T(KW_FROM), R(import_from_2), T(KW_IMPORT), R(import_from_3)) \
    X(global_stmt, AND, NONE, T(KW_GLOBAL), R(name_list)) \
    X(nonlocal_stmt, AND, NONE, T(KW_NONLOCAL), R(name_list)) \
    X(assert_stmt, AND, NONE, T(KW_ASSERT), R(test), O(assert_stmt_extra)) \
    X(async_stmt, AND, NONE, T(KW_ASYNC), R(async_stmt_2)) \
    X(if_stmt, AND, NONE, T(KW_IF), R(namedexpr_test), T(DEL_COLON), R(suite), \
      O(if_stmt_elif_list), O(else_stmt)) \
    X(while_stmt, AND, NONE, T(KW_WHILE), R(namedexpr_test), T(DEL_COLON), R(suite), \
      O(else_stmt)) \
    X(for_stmt, AND, NONE, T(KW_FOR), R(exprlist), T(KW_IN), R(testlist), T(DEL_COLON), \
      R(suite), O(else_stmt)) \
    X(try_stmt, AND, NONE, T(KW_TRY), T(DEL_COLON), R(suite), R(try_stmt_2)) \
    X(with_stmt, AND, NONE, T(KW_WITH), R(with_stmt_list), T(DEL_COLON), R(suite)) \
    X(suite_block_stmts, LIST_PLUS, NONE, R(stmt)) \
    X(namedexpr_test, AND, IDENT, R(test), O(namedexpr_test_2)) \
    X(test_if_expr, AND, IDENT, R(or_test), O(test_if_else)) \
    X(lambdef, AND, BLANK, T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test)) \
    X(lambdef_nocond, AND, BLANK, T(KW_LAMBDA), O(varargslist), T(DEL_COLON), R(test_nocond)) \
    X(or_test, LIST_SEP, NONE, R(and_test), T(KW_OR)) \
    X(and_test, LIST_SEP, NONE, R(not_test), T(KW_AND)) \
    X(not_test_2, AND, NONE, T(KW_NOT), R(not_test)) \
    X(comparison, LIST_SEP, NONE, R(expr), R(comp_op)) \
    X(star_expr, AND, NONE, T(OP_STAR), R(expr)) \
    X(expr, LIST_SEP, NONE, R(xor_expr), T(OP_PIPE)) \
    X(xor_expr, LIST_SEP, NONE, R(and_expr), T(OP_CARET)) \
    X(and_expr, LIST_SEP, NONE, R(shift_expr), T(OP_AMPERSAND)) \
    X(shift_expr, LIST_SEP, NONE, R(arith_expr), R(shift_op)) \
    X(arith_expr, LIST_SEP, NONE, R(term), R(arith_op)) \
    X(term, LIST_SEP, NONE, R(factor), R(term_op)) \
    X(factor_2, AND, IDENT, R(factor_op), R(factor)) \
    X(power, AND, IDENT, R(atom_expr), O(power_dbl_star)) \
    X(atom_expr_await, AND, NONE, T(KW_AWAIT), R(atom), O(atom_expr_trailers)) \
    X(atom_expr_normal, AND, IDENT, R(atom), O(atom_expr_trailers)) \
    X(atom_paren, AND, NONE, T(DEL_PAREN_OPEN), O(atom_2b), T(DEL_PAREN_CLOSE)) \
    X(atom_bracket, AND, NONE, T(DEL_BRACKET_OPEN), O(testlist_comp), T(DEL_BRACKET_CLOSE)) \
    X(atom_brace, AND, NONE, T(DEL_BRACE_OPEN), O(dictorsetmaker), T(DEL_BRACE_CLOSE)) \
    X(trailer_paren, AND, NONE, T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)) \
    X(trailer_bracket, AND, NONE, T(DEL_BRACKET_OPEN), R(subscriptlist), T(DEL_BRACKET_CLOSE)) \
    X(trailer_period, AND, NONE, T(DEL_PERIOD), T(NAME)) \
    X(subscriptlist, LIST_SEP_TRAIL, NONE, R(subscript), T(DEL_COMMA)) \
    X(subscript_2, AND, IDENT, R(test), O(subscript_3)) \
    X(subscript_3, AND, NONE, T(DEL_COLON), O(subscript_3b)) \
    X(testlist, LIST_SEP_TRAIL, NONE, R(test), T(DEL_COMMA)) \
    X(dictorsetmaker_item, AND, IDENT, R(test), O(generic_colon_test)) \
    X(classdef, AND, BLANK, T(KW_CLASS), T(NAME), O(classdef_2), T(DEL_COLON), R(suite)) \
    X(yield_expr, AND, NONE, T(KW_YIELD), O(yield_arg)) \
    X(const_object, CONST, NONE, T(END)) \
    X(generic_colon_test, AND, IDENT, T(DEL_COLON), R(test)) \
    X(generic_equal_test, AND, IDENT, T(DEL_EQUAL), R(test)) \
    X(single_input, OR, NONE, T(NEWLINE), R(simple_stmt), R(compound_stmt)) \
    X(file_input_3, OR, NONE, T(NEWLINE), R(stmt)) \
    X(eval_input, AND, IDENT, R(testlist), O(eval_input_2)) \
    X(eval_input_2, AND, NONE, T(NEWLINE)) \
    X(decorator, AND, NONE, T(OP_AT), R(dotted_name), O(trailer_paren), T(NEWLINE)) \
    X(decorators, LIST_PLUS, NONE, R(decorator)) \
    X(decorated_body, OR, NONE, R(classdef), R(funcdef), R(async_funcdef)) \
    X(async_funcdef, AND, NONE, T(KW_ASYNC), R(funcdef)) \
    X(funcdefrettype, AND, IDENT, T(DEL_MINUS_MORE), R(test)) \
    X(typedargslist, LIST_SEP_TRAIL, NONE, R(typedargslist_item), T(DEL_COMMA)) \
    X(typedargslist_item, OR, NONE, R(typedargslist_name), R(typedargslist_star), \
      R(typedargslist_dbl_star)) \
    X(typedargslist_name, AND, IDENT, T(NAME), O(generic_colon_test), O(generic_equal_test)) \
    X(typedargslist_star, AND, NONE, T(OP_STAR), O(tfpdef)) \
    X(typedargslist_dbl_star, AND, NONE, T(OP_DBL_STAR), T(NAME), O(generic_colon_test)) \
    X(tfpdef, AND, NONE, T(NAME), O(generic_colon_test)) \
    X(varargslist, LIST_SEP_TRAIL, NONE, R(varargslist_item), T(DEL_COMMA)) \
    X(varargslist_item, OR, NONE, R(varargslist_name), R(varargslist_star), \
      R(varargslist_dbl_star)) \
    X(varargslist_name, AND, IDENT, T(NAME), O(generic_equal_test)) \
    X(varargslist_star, AND, NONE, T(OP_STAR), O(vfpdef)) \
    X(varargslist_dbl_star, AND, NONE, T(OP_DBL_STAR), T(NAME)) \
    X(vfpdef, AND, IDENT, T(NAME)) \
    X(stmt, OR, NONE, R(compound_stmt), R(simple_stmt)) \
    X(simple_stmt, AND, IDENT, R(simple_stmt_2), T(NEWLINE)) \
    X(small_stmt, OR, NONE, R(del_stmt), R(pass_stmt), R(flow_stmt), R(import_stmt), \
      R(global_stmt), R(nonlocal_stmt), R(assert_stmt), R(expr_stmt)) \
    X(expr_stmt_2, OR, NONE, R(annassign), R(expr_stmt_augassign), R(expr_stmt_assign_list)) \
    X(expr_stmt_augassign, AND, IDENT, R(augassign), R(expr_stmt_6)) \
    X(expr_stmt_assign_list, LIST_PLUS, NONE, R(expr_stmt_assign)) \
    X(expr_stmt_assign, AND, IDENT, T(DEL_EQUAL), R(expr_stmt_6)) \
    X(expr_stmt_6, OR, NONE, R(yield_expr), R(testlist_star_expr)) \
    X(testlist_star_expr_2, OR, NONE, R(star_expr), R(test)) \
    X(annassign, AND, NONE, T(DEL_COLON), R(test), O(expr_stmt_assign)) \
    X(augassign, OR, NONE, T(DEL_PLUS_EQUAL), T(DEL_MINUS_EQUAL), T(DEL_STAR_EQUAL), \
      T(DEL_AT_EQUAL), T(DEL_SLASH_EQUAL), T(DEL_PERCENT_EQUAL), T(DEL_AMPERSAND_EQUAL), \
      T(DEL_PIPE_EQUAL), T(DEL_CARET_EQUAL), T(DEL_DBL_LESS_EQUAL), T(DEL_DBL_MORE_EQUAL), \
      T(DEL_DBL_STAR_EQUAL), T(DEL_DBL_SLASH_EQUAL)) \
    X(flow_stmt, OR, NONE, R(break_stmt), R(continue_stmt), R(return_stmt), R(raise_stmt), \
      R(yield_stmt)) \
    X(raise_stmt_arg, AND, IDENT, R(test), O(raise_stmt_from)) \
    X(raise_stmt_from, AND, IDENT, T(KW_FROM), R(test)) \
    X(import_stmt, OR, NONE, R(import_name), R(import_from)) \
    X(import_from_2, OR, NONE, R(dotted_name), R(import_from_2b)) \
    X(import_from_2b, AND, IDENT, R(one_or_more_period_or_ellipsis), O(dotted_name)) \
    X(import_from_3, OR, NONE, T(OP_STAR), R(import_as_names_paren), R(import_as_names)) \
    X(import_as_names_paren, AND, IDENT, T(DEL_PAREN_OPEN), R(import_as_names), \
      T(DEL_PAREN_CLOSE)) \
    X(one_or_more_period_or_ellipsis, LIST_PLUS, NONE, R(period_or_ellipsis)) \
    X(period_or_ellipsis, OR, NONE, T(DEL_PERIOD), T(ELLIPSIS)) \
    X(import_as_name, AND, NONE, T(NAME), O(as_name)) \
    X(dotted_as_name, AND, IDENT, R(dotted_name), O(as_name)) \
    X(as_name, AND, IDENT, T(KW_AS), T(NAME)) \
    X(import_as_names, LIST_SEP_TRAIL, NONE, R(import_as_name), T(DEL_COMMA)) \
    X(dotted_as_names, LIST_SEP, NONE, R(dotted_as_name), T(DEL_COMMA)) \
    X(dotted_name, LIST_SEP, NONE, T(NAME), T(DEL_PERIOD)) \
    X(name_list, LIST_SEP, NONE, T(NAME), T(DEL_COMMA)) \
    X(assert_stmt_extra, AND, IDENT, T(DEL_COMMA), R(test)) \
    X(compound_stmt, OR, NONE, R(if_stmt), R(while_stmt), R(for_stmt), R(try_stmt), \
      R(with_stmt), R(funcdef), R(classdef), R(decorated), R(async_stmt)) \
    X(async_stmt_2, OR, NONE, R(funcdef), R(with_stmt), R(for_stmt)) \
    X(if_stmt_elif_list, LIST_PLUS, NONE, R(if_stmt_elif)) \
    X(if_stmt_elif, AND, NONE, T(KW_ELIF), R(namedexpr_test), T(DEL_COLON), R(suite)) \
    X(try_stmt_2, OR, NONE, R(try_stmt_except_and_more), R(try_stmt_finally)) \
    X(try_stmt_except_and_more, AND, IDENT, R(try_stmt_except_list), O(else_stmt), \
      O(try_stmt_finally)) \
    X(try_stmt_except, AND, NONE, T(KW_EXCEPT), O(try_stmt_as_name), T(DEL_COLON), R(suite)) \
    X(try_stmt_as_name, AND, IDENT, R(test), O(as_name)) \
    X(try_stmt_except_list, LIST_PLUS, NONE, R(try_stmt_except)) \
    X(try_stmt_finally, AND, NONE, T(KW_FINALLY), T(DEL_COLON), R(suite)) \
    X(else_stmt, AND, IDENT, T(KW_ELSE), T(DEL_COLON), R(suite)) \
    X(with_stmt_list, LIST_SEP, NONE, R(with_item), T(DEL_COMMA)) \
    X(with_item, AND, IDENT, R(test), O(with_item_as)) \
    X(with_item_as, AND, IDENT, T(KW_AS), R(expr)) \
    X(suite, OR, NONE, R(suite_block), R(simple_stmt)) \
    X(suite_block, AND, IDENT, T(NEWLINE), T(INDENT), R(suite_block_stmts), T(DEDENT)) \
    X(namedexpr_test_2, AND, IDENT, T(OP_ASSIGN), R(test)) \
    X(test, OR, NONE, R(lambdef), R(test_if_expr)) \
    X(test_if_else, AND, NONE, T(KW_IF), R(or_test), T(KW_ELSE), R(test)) \
    X(test_nocond, OR, NONE, R(lambdef_nocond), R(or_test)) \
    X(not_test, OR, NONE, R(not_test_2), R(comparison)) \
    X(comp_op, OR, NONE, T(OP_LESS), T(OP_MORE), T(OP_DBL_EQUAL), T(OP_LESS_EQUAL), \
      T(OP_MORE_EQUAL), T(OP_NOT_EQUAL), T(KW_IN), R(comp_op_not_in), R(comp_op_is)) \
    X(comp_op_not_in, AND, NONE, T(KW_NOT), T(KW_IN)) \
    X(comp_op_is, AND, NONE, T(KW_IS), O(comp_op_is_not)) \
    X(comp_op_is_not, AND, NONE, T(KW_NOT)) \
    X(shift_op, OR, NONE, T(OP_DBL_LESS), T(OP_DBL_MORE)) \
    X(arith_op, OR, NONE, T(OP_PLUS), T(OP_MINUS)) \
    X(term_op, OR, NONE, T(OP_STAR), T(OP_AT), T(OP_SLASH), T(OP_PERCENT), T(OP_DBL_SLASH)) \
    X(factor, OR, NONE, R(factor_2), R(power)) \
    X(factor_op, OR, NONE, T(OP_PLUS), T(OP_MINUS), T(OP_TILDE)) \
    X(atom_expr, OR, NONE, R(atom_expr_await), R(atom_expr_normal)) \
    X(atom_expr_trailers, LIST_PLUS, NONE, R(trailer)) \
    X(power_dbl_star, AND, IDENT, T(OP_DBL_STAR), R(factor)) \
    X(atom, OR, NONE, T(NAME), T(INTEGER), T(FLOAT_OR_IMAG), T(STRING), T(BYTES), T(ELLIPSIS), \
      T(KW_NONE), T(KW_TRUE), T(KW_FALSE), R(atom_paren), R(atom_bracket), R(atom_brace)) \
    X(atom_2b, OR, NONE, R(yield_expr), R(testlist_comp)) \
    X(testlist_comp, AND, IDENT, R(testlist_comp_2), O(testlist_comp_3)) \
    X(testlist_comp_2, OR, NONE, R(star_expr), R(namedexpr_test)) \
    X(testlist_comp_3, OR, NONE, R(comp_for), R(testlist_comp_3b)) \
    X(testlist_comp_3b, AND, IDENT, T(DEL_COMMA), O(testlist_comp_3c)) \
    X(testlist_comp_3c, LIST_SEP_TRAIL, NONE, R(testlist_comp_2), T(DEL_COMMA)) \
    X(trailer, OR, NONE, R(trailer_paren), R(trailer_bracket), R(trailer_period)) \
    X(subscript, OR, NONE, R(subscript_3), R(subscript_2)) \
    X(subscript_3b, OR, NONE, R(subscript_3c), R(subscript_3d)) \
    X(subscript_3c, AND, NONE, T(DEL_COLON), O(test)) \
    X(subscript_3d, AND, IDENT, R(test), O(sliceop)) \
    X(sliceop, AND, NONE, T(DEL_COLON), O(test)) \
    X(exprlist, LIST_SEP_TRAIL, NONE, R(exprlist_2), T(DEL_COMMA)) \
    X(exprlist_2, OR, NONE, R(star_expr), R(expr)) \
    X(dictorsetmaker, AND, IDENT, R(dictorsetmaker_item), O(dictorsetmaker_tail)) \
    X(dictorsetmaker_tail, OR, NONE, R(comp_for), R(dictorsetmaker_list)) \
    X(dictorsetmaker_list, AND, NONE, T(DEL_COMMA), O(dictorsetmaker_list2)) \
    X(dictorsetmaker_list2, LIST_SEP_TRAIL, NONE, R(dictorsetmaker_item), T(DEL_COMMA)) \
    X(classdef_2, AND, IDENT, T(DEL_PAREN_OPEN), O(arglist), T(DEL_PAREN_CLOSE)) \
    X(arglist, LIST_SEP_TRAIL, NONE, R(arglist_2), T(DEL_COMMA)) \
    X(arglist_2, OR, NONE, R(arglist_star), R(arglist_dbl_star), R(argument)) \
    X(arglist_star, AND, NONE, T(OP_STAR), R(test)) \
    X(arglist_dbl_star, AND, NONE, T(OP_DBL_STAR), R(test)) \
    X(argument, AND, IDENT, R(test), O(argument_2)) \
    X(argument_2, OR, NONE, R(comp_for), R(generic_equal_test), R(argument_3)) \
    X(argument_3, AND, NONE, T(OP_ASSIGN), R(test)) \
    X(comp_iter, OR, NONE, R(comp_for), R(comp_if)) \
    X(comp_for, AND, BLANK, T(KW_FOR), R(exprlist), T(KW_IN), R(or_test), O(comp_iter)) \
    X(comp_if, AND, NONE, T(KW_IF), R(test_nocond), O(comp_iter)) \
    X(yield_arg, OR, NONE, R(yield_arg_from), R(testlist)) \
    X(yield_arg_from, AND, NONE, T(KW_FROM), R(test))

// Rule ids.
enum vn_parse_rule_id_t : uint8_t {
// Turns one list entry into one enumerator by pasting the rule name onto VN_PN_, so yield_expr
// becomes VN_PN_yield_expr. The kind, the flags and the variable arguments don't appear in the
// replacement text, so the preprocessor drops them; that is why words such as AND, IDENT, T(...),
// R(...) and O(...) need no definition here. An expansion that does use them has to define them
// first. The trailing comma belongs to the macro because the list itself puts nothing between its
// entries. The macro is undefined right after use, which leaves the name free for another
// expansion of the list.
#define VN_GRAMMAR_X(name, kind, flags, ...) VN_PN_##name,
    // None of the enumerators has an initialiser, so counting starts at 0 and a rule's id is just
    // its place in the list: file_input is 0, file_input_2 is 1, decorated is 2 and funcdef is 3.
    // Inserting an entry therefore raises the id of each rule behind it by one. VN_PN_NUMBER_OF
    // comes straight after the last rule and so equals the number of rules; it is a bound and not
    // a rule id. Because the enum is based on uint8_t, this bound must fit in 8 bits too, which
    // limits the list to 255 rules.
    VN_GRAMMAR_RULES(VN_GRAMMAR_X)
#undef VN_GRAMMAR_X
    VN_PN_NUMBER_OF,
};

// Catches an entry added or dropped by accident, since either one moves VN_PN_NUMBER_OF away from
// 176. The total alone can't show that rules have moved: adding one entry and deleting another
// still gives 176 while the ids between the two places shift by one. The checks below pin single
// rules for that reason. A deliberate change to the number of rules has to update this value
// together with whatever relies on the ids.
static_assert(VN_PN_NUMBER_OF == 176, "the grammar has 176 rules");
// Pins the border between the rules that have a compiler handler and the rest. Moving funcdef from
// place 3 to somewhere behind const_object, for example, keeps the total at 176 but pulls
// yield_expr down to 56 and const_object to 57, and the build stops here. Checking the neighbour
// on each side also shows that const_object still sits directly between them. Two handled rules
// that trade places, such as del_stmt and pass_stmt, leave all three values as they are, so the
// order inside 0..57 must be kept by hand.
static_assert(VN_PN_yield_expr == 57 && VN_PN_const_object == 58 && VN_PN_generic_colon_test == 59,
              "rule ids 0..58 are fixed");
// Extends the check to the ids after the handled range, with one rule in the middle and the last
// one in the list. If an entry is added between 59 and 100 and another is removed between 100 and
// 175, the total stays 176 and yield_arg_from stays 175, but import_as_names_paren becomes 101 and
// the build fails. The value 175 also ties the end of the list to the count: ids start at 0, so
// the last of 176 rules has id 176 - 1. A new last entry paid for by deleting an earlier one would
// push yield_arg_from down to 174.
static_assert(VN_PN_import_as_names_paren == 100 && VN_PN_yield_arg_from == 175,
              "rule ids are fixed");
