// The compiler: a parse tree in, the bytecode of every function, class body, lambda and
// comprehension it contains out, and the module's top-level function ready to run.
//
// Passes. Each scope is walked by the same code several times, with the emitter told which pass
// it is (py/emit.h): the scope pass records identifiers and creates the child scopes (appended to
// one list, so a parent always precedes its children); once every scope has had it, slots are
// assigned (py/scope.h); then each scope in turn gets the stack-size pass, the code-size pass
// and the emit pass, repeated until the code stops shrinking. Because every pass walks the tree
// identically, labels, children and constants line up between passes by their order.
//
// Errors. Syntax errors are found in the scope pass (every check depends only on the tree and
// on the scope records, never on the pass); the first is kept, the rest of that pass emits
// nothing, and it is raised as SyntaxError with the line of the offending node and a traceback
// entry naming the scope. RuntimeError("bytecode overflow") and MemoryError come from the
// emitter and the heap. In every outcome the parse tree is cleared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/obj.h"
#include "py/parse.h"
#include "py/qstr.h"

// Compiles a module (file or eval input) or, with is_repl, one interactive statement whose
// expression values are printed through __repl_print__. Returns the module's function: called
// with no arguments it runs the top-level code with the current global dictionary as globals.
vn_obj_t vn_compile(vn_parse_tree_t *parse_tree, qstr source_file, bool is_repl);

// The same, stopping at the module's top-level code record. `context` must have its module set
// (type and globals); its constant tables are filled here. This is what vn_compile and tools
// that keep the code records (the disassembler, tests) use.
vn_raw_code_t *vn_compile_to_raw_code(vn_parse_tree_t *parse_tree, qstr source_file, bool is_repl,
                                      vn_module_context_t *context);
