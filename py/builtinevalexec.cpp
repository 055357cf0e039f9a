// eval(), exec() and compile(), and the parse-compile-execute helper shared with import.
//
// Code runs with chosen global and local dictionaries: they are installed as the current ones
// for the run and the previous ones come back on every exit, through a jump callback when the
// code raises. A code object from compile() carries its module function; running it points the
// function's module context at the chosen globals first, because that context is where the
// function's own global lookups go.
#include "py/compile.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// A compiled module function with the context it runs in.
struct code_obj_t {
    vn_obj_base_t base;
    vn_obj_t module_fun;
    vn_module_context_t *context;
};

VN_DEFINE_CONST_OBJ_TYPE(vn_type_code, VN_QSTR_code, VN_TYPE_FLAG_NONE);

vn_obj_t vn_parse_compile_execute(vn_lexer_t *lex, vn_parse_input_kind_t input_kind, vn_obj_dict_t *globals,
                                  vn_obj_dict_t *locals) {
    nlr_jump_callback_node_globals_locals_t ctx;
    ctx.globals = vn_globals_get();
    ctx.locals = vn_locals_get();
    nlr_push_jump_callback(&ctx.callback, vn_globals_locals_set_from_nlr_jump_callback);
    if (globals != nullptr) {
        vn_globals_set(globals);
        vn_locals_set(locals);
    }
    qstr source_name = lex->source_name;
    vn_parse_tree_t tree = vn_parse(lex, input_kind);
    vn_obj_t module_fun = vn_compile(&tree, source_name, input_kind == VN_PARSE_SINGLE_INPUT);
    vn_obj_t result = globals != nullptr ? vn_call_function_0(module_fun) : module_fun;
    nlr_pop_jump_callback(true);
    return result;
}

// The text of a source argument: a str, or anything with a buffer.
static const char *source_text(vn_obj_t source, size_t *len) {
    if (vn_obj_is_str(source)) {
        return vn_obj_str_get_data(source, len);
    }
    vn_buffer_info_t info;
    if (!vn_get_buffer(source, &info, VN_BUFFER_READ)) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    *len = info.len;
    return static_cast<const char *>(info.buf);
}

static vn_obj_dict_t *dict_arg(vn_obj_t arg) {
    if (!vn_obj_is_dict_or_ordereddict(arg)) {
        vn_raise_msg(&vn_type_TypeError, nullptr);
    }
    return static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(arg));
}

static vn_obj_t eval_exec(size_t n_args, const vn_obj_t *args, vn_parse_input_kind_t kind) {
    vn_obj_dict_t *globals = vn_globals_get();
    vn_obj_dict_t *locals = vn_locals_get();
    if (n_args > 1 && args[1] != vn_const_none) {
        globals = dict_arg(args[1]);
        locals = globals;
    }
    if (n_args > 2 && args[2] != vn_const_none) {
        locals = dict_arg(args[2]);
    }

    if (vn_obj_is_type(args[0], &vn_type_code)) {
        code_obj_t *code = VN_OBJ_TO_PTR(args[0]);
        nlr_jump_callback_node_globals_locals_t ctx;
        ctx.globals = vn_globals_get();
        ctx.locals = vn_locals_get();
        nlr_push_jump_callback(&ctx.callback, vn_globals_locals_set_from_nlr_jump_callback);
        vn_globals_set(globals);
        vn_locals_set(locals);
        code->context->module.globals = globals;
        vn_obj_t result = vn_call_function_0(code->module_fun);
        nlr_pop_jump_callback(true);
        return result;
    }

    size_t len;
    const char *text = source_text(args[0], &len);
    // The text is borrowed: the source object stays reachable from the caller's arguments.
    vn_lexer_t *lex = vn_lexer_new_from_str_len(VN_QSTR__lt_string_gt_, text, len, 0);
    return vn_parse_compile_execute(lex, kind, globals, locals);
}

static vn_obj_t builtin_eval(size_t n_args, const vn_obj_t *args) {
    return eval_exec(n_args, args, VN_PARSE_EVAL_INPUT);
}
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_eval_obj, 1, 3, builtin_eval);

static vn_obj_t builtin_exec(size_t n_args, const vn_obj_t *args) {
    eval_exec(n_args, args, VN_PARSE_FILE_INPUT);
    return vn_const_none;
}
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_exec_obj, 1, 3, builtin_exec);

static vn_obj_t builtin_compile(size_t n_args, const vn_obj_t *args) {
    (void)n_args;
    qstr mode = vn_obj_str_get_qstr(args[2]);
    vn_parse_input_kind_t kind;
    switch (mode) {
        case VN_QSTR_exec:
            kind = VN_PARSE_FILE_INPUT;
            break;
        case VN_QSTR_eval:
            kind = VN_PARSE_EVAL_INPUT;
            break;
        case VN_QSTR_single:
            kind = VN_PARSE_SINGLE_INPUT;
            break;
        default:
            vn_raise_ValueError(VN_ERROR_TEXT("bad compile mode"));
    }
    qstr filename = vn_obj_str_get_qstr(args[1]);
    size_t len;
    const char *text = source_text(args[0], &len);
    vn_lexer_t *lex = vn_lexer_new_from_str_len(filename, text, len, 0);
    vn_obj_t module_fun = vn_parse_compile_execute(lex, kind, nullptr, nullptr);

    code_obj_t *code = vn_obj_malloc<code_obj_t>(&vn_type_code);
    code->module_fun = module_fun;
    // The context is the module's own, made by the compiler for this code alone.
    code->context = const_cast<vn_module_context_t *>(static_cast<vn_obj_fun_bc_t *>(VN_OBJ_TO_PTR(module_fun))->context);
    return VN_OBJ_FROM_PTR(code);
}
VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(vn_builtin_compile_obj, 3, 3, builtin_compile);
