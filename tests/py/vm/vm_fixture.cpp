/*
 * Builds a Python module out of hand-written bytecode and runs it on the interpreter. Test bodies
 * are callbacks issuing short operations on an E, which forwards them to the bytecode emitter, or
 * just records names in the scope while it has no emitter. Module keeps the scopes, bodies and
 * globals dictionary; build() collects names, fixes slots, then replays the bodies to emit code,
 * and run() calls the resulting module function. Native helpers at the end give tests a log, an
 * iterator and a context manager, and init_types() has to run before objects of those last two are
 * made.
 */
#include "vm_fixture.h"

#include "py/lexer.h"
#include "py/parse.h"

namespace vmt {

// Shared by log_fun(), cm_enter() and cm_exit(), so the order of entries shows the order in which
// the bytecode ran. VmFixture::SetUp() clears it between tests.
std::string log;

// ---- E ---------------------------------------------------------------------------------------

bool E::collecting() const {
    // build() passes a null emitter for the name pass; emit_scope() passes a real one.
    return emit == nullptr;
}

qstr E::q(const char *name) const {
    return qstr_from_str(name);
}

// Labels are still numbered by label() while collecting, but they get a position only in emitter
// passes.
void E::place(size_t l) {
    if (!collecting()) {
        vn_emit_bc_label_assign(emit, l);
    }
}
void E::line(size_t n) {
    if (!collecting()) {
        vn_emit_bc_set_source_line(emit, n);
    }
}
// Corrects the emitter's idea of the stack depth. try_finally() reserves 3 entries around its body
// and gives them back, so the net change is 0.
void E::adjust(int delta) {
    if (!collecting()) {
        vn_emit_bc_adjust_stack_size(emit, delta);
    }
}

void E::load(const char *name) {
    if (collecting()) {
        // Called for its effect on the scope: the name must have a record before build() computes
        // the slots. The emitter passes then resolve it through the same scope.
        id_info_t *id = vn_emit_common_get_id_for_load(scope, q(name));
        (void)id;
        return;
    }
    vn_emit_common_id_op(emit, &vn_emit_bc_method_table_load_id_ops, scope, q(name));
}
// Uses the modification lookup because in Python assigning a name inside a function makes it local
// unless it was declared global, while reading it does not.
void E::store(const char *name) {
    if (collecting()) {
        vn_emit_common_get_id_for_modification(scope, q(name));
        return;
    }
    vn_emit_common_id_op(emit, &vn_emit_bc_method_table_store_id_ops, scope, q(name));
}
// Python counts del as a binding of the name, so it collects the same way as store().
void E::del(const char *name) {
    if (collecting()) {
        vn_emit_common_get_id_for_modification(scope, q(name));
        return;
    }
    vn_emit_common_id_op(emit, &vn_emit_bc_method_table_delete_id_ops, scope, q(name));
}
// Nothing is collected here, so this call alone leaves no record of the name in the scope.
void E::load_global(const char *name) {
    if (!collecting()) {
        vn_emit_bc_load_global(emit, q(name), VN_EMIT_IDOP_GLOBAL_GLOBAL);
    }
}
void E::load_build_class() {
    if (!collecting()) {
        vn_emit_bc_load_build_class(emit);
    }
}

// Every other operation does nothing while the names are collected.
#define EMIT(call)                                                                              \
    do {                                                                                        \
        if (!collecting()) {                                                                    \
            call;                                                                               \
        }                                                                                       \
    } while (0)

void E::k(vn_int_t v) {
    EMIT(vn_emit_bc_load_const_small_int(emit, v));
}
// The macro argument is not evaluated while collecting, so the string is interned only in the
// emitter passes.
void E::str(const char *s) {
    EMIT(vn_emit_bc_load_const_str(emit, q(s)));
}
void E::obj(vn_obj_t o) {
    EMIT(vn_emit_bc_load_const_obj(emit, o));
}
void E::none() {
    EMIT(vn_emit_bc_load_const_tok(emit, VN_TOKEN_KW_NONE));
}
void E::true_() {
    EMIT(vn_emit_bc_load_const_tok(emit, VN_TOKEN_KW_TRUE));
}
void E::false_() {
    EMIT(vn_emit_bc_load_const_tok(emit, VN_TOKEN_KW_FALSE));
}
void E::null() {
    EMIT(vn_emit_bc_load_null(emit));
}
void E::attr(const char *name) {
    EMIT(vn_emit_bc_attr(emit, q(name), VN_EMIT_ATTR_LOAD));
}
void E::store_attr(const char *name) {
    EMIT(vn_emit_bc_attr(emit, q(name), VN_EMIT_ATTR_STORE));
}
void E::del_attr(const char *name) {
    EMIT(vn_emit_bc_attr(emit, q(name), VN_EMIT_ATTR_DELETE));
}
void E::method(const char *name) {
    EMIT(vn_emit_bc_load_method(emit, q(name), false));
}
void E::super_method(const char *name) {
    EMIT(vn_emit_bc_load_method(emit, q(name), true));
}
void E::subscr() {
    EMIT(vn_emit_bc_subscr(emit, VN_EMIT_ATTR_LOAD));
}
void E::store_subscr() {
    EMIT(vn_emit_bc_subscr(emit, VN_EMIT_ATTR_STORE));
}
void E::del_subscr() {
    EMIT(vn_emit_bc_subscr(emit, VN_EMIT_ATTR_DELETE));
}
void E::pop() {
    EMIT(vn_emit_bc_pop_top(emit));
}
void E::dup() {
    EMIT(vn_emit_bc_dup_top(emit));
}
void E::dup2() {
    EMIT(vn_emit_bc_dup_top_two(emit));
}
void E::rot2() {
    EMIT(vn_emit_bc_rot_two(emit));
}
void E::rot3() {
    EMIT(vn_emit_bc_rot_three(emit));
}
void E::jump(size_t l) {
    EMIT(vn_emit_bc_jump(emit, l));
}
void E::jump_if(bool cond, size_t l) {
    EMIT(vn_emit_bc_pop_jump_if(emit, cond, l));
}
void E::jump_if_or_pop(bool cond, size_t l) {
    EMIT(vn_emit_bc_jump_if_or_pop(emit, cond, l));
}
// The flag travels inside the label argument, so label numbers must stay below its bit. A break
// out of for_loop() lands after for_iter_end(), which leaves the jump itself to drop the iterator;
// a continue goes back to the top, where the iterator is still needed, and so passes false.
void E::unwind_jump(size_t l, size_t except_depth, bool from_for) {
    EMIT(vn_emit_bc_unwind_jump(emit, l | (from_for ? VN_EMIT_BREAK_FROM_FOR : 0), except_depth));
}
void E::setup_except(size_t l) {
    EMIT(vn_emit_bc_setup_block(emit, l, VN_EMIT_SETUP_BLOCK_EXCEPT));
}
void E::setup_finally(size_t l) {
    EMIT(vn_emit_bc_setup_block(emit, l, VN_EMIT_SETUP_BLOCK_FINALLY));
}
void E::setup_with(size_t l) {
    EMIT(vn_emit_bc_setup_block(emit, l, VN_EMIT_SETUP_BLOCK_WITH));
}
// Takes the label given to setup_with(). with_stmt() never calls place() for it, and follows this
// with end_finally().
void E::with_cleanup(size_t l) {
    EMIT(vn_emit_bc_with_cleanup(emit, l));
}
void E::end_finally() {
    EMIT(vn_emit_bc_end_finally(emit));
}
void E::pop_except_jump(size_t l) {
    EMIT(vn_emit_bc_pop_except_jump(emit, l));
}
void E::start_except_handler() {
    EMIT(vn_emit_bc_start_except_handler(emit));
}
void E::end_except_handler() {
    EMIT(vn_emit_bc_end_except_handler(emit));
}
void E::get_iter(bool on_stack) {
    EMIT(vn_emit_bc_get_iter(emit, on_stack));
}
void E::for_iter(size_t l) {
    EMIT(vn_emit_bc_for_iter(emit, l));
}
void E::for_iter_end() {
    EMIT(vn_emit_bc_for_iter_end(emit));
}
void E::unop(vn_unary_op_t op) {
    EMIT(vn_emit_bc_unary_op(emit, op));
}
void E::binop(vn_binary_op_t op) {
    EMIT(vn_emit_bc_binary_op(emit, op));
}
void E::build_tuple(size_t n) {
    EMIT(vn_emit_bc_build(emit, n, VN_EMIT_BUILD_TUPLE));
}
void E::build_list(size_t n) {
    EMIT(vn_emit_bc_build(emit, n, VN_EMIT_BUILD_LIST));
}
void E::build_map(size_t n) {
    EMIT(vn_emit_bc_build(emit, n, VN_EMIT_BUILD_MAP));
}
void E::build_set(size_t n) {
    EMIT(vn_emit_bc_build(emit, n, VN_EMIT_BUILD_SET));
}
void E::build_slice(size_t n) {
    EMIT(vn_emit_bc_build(emit, n, VN_EMIT_BUILD_SLICE));
}
void E::store_map() {
    EMIT(vn_emit_bc_store_map(emit));
}
void E::store_comp(scope_kind_t kind, size_t index) {
    EMIT(vn_emit_bc_store_comp(emit, kind, index));
}
void E::unpack(size_t n) {
    EMIT(vn_emit_bc_unpack_sequence(emit, n));
}
void E::unpack_ex(size_t left, size_t right) {
    EMIT(vn_emit_bc_unpack_ex(emit, left, right));
}
void E::make_function(scope_t *child, size_t n_pos_defaults, size_t n_kw_defaults) {
    EMIT(vn_emit_bc_make_function(emit, child, n_pos_defaults, n_kw_defaults));
}
void E::make_closure(scope_t *child, size_t n_pos_defaults, size_t n_kw_defaults) {
    // Name kinds are not settled until all scopes have been collected, so there is nothing to
    // match yet.
    if (collecting()) {
        return;
    }
    // The cells, in this scope's record order (which is how the child numbered them).
    size_t n = 0;
    // With records a (local), b (cell), c (cell) here and b and c free in the child, the loop
    // loads b, then c, and n ends at 2. Walking the child's records on the outside instead could
    // push the cells in another order.
    for (size_t i = 0; i < scope->id_info_len; i++) {
        const id_info_t *id = &scope->id_info[i];
        // A name that is free here also lives in a cell, which is handed on to the more deeply
        // nested child.
        if (id->kind != ID_INFO_KIND_CELL && id->kind != ID_INFO_KIND_FREE) {
            continue;
        }
        for (size_t j = 0; j < child->id_info_len; j++) {
            const id_info_t *cid = &child->id_info[j];
            if (cid->kind == ID_INFO_KIND_FREE && cid->qst == id->qst) {
                // The fast form pushes the cell held in the slot; load() would read the value
                // inside it.
                vn_emit_bc_load_local(emit, id->qst, id->local_num, VN_EMIT_IDOP_LOCAL_FAST);
                n++;
            }
        }
    }
    // The cells were pushed just above, so a body must push any defaults before calling
    // make_closure().
    vn_emit_bc_make_closure(emit, child, n, n_pos_defaults, n_kw_defaults);
}
void E::call(size_t n_pos, size_t n_kw, size_t star) {
    EMIT(vn_emit_bc_call_function(emit, n_pos, n_kw, star));
}
void E::call_method(size_t n_pos, size_t n_kw, size_t star) {
    EMIT(vn_emit_bc_call_method(emit, n_pos, n_kw, star));
}
void E::ret() {
    EMIT(vn_emit_bc_return_value(emit));
}
void E::raise(size_t n) {
    EMIT(vn_emit_bc_raise_varargs(emit, n));
}
void E::yield_value() {
    EMIT(vn_emit_bc_yield(emit, VN_EMIT_YIELD_VALUE));
}
void E::yield_from() {
    EMIT(vn_emit_bc_yield(emit, VN_EMIT_YIELD_FROM));
}
void E::import_name(const char *name) {
    EMIT(vn_emit_bc_import(emit, q(name), VN_EMIT_IMPORT_NAME));
}
void E::import_from(const char *name) {
    EMIT(vn_emit_bc_import(emit, q(name), VN_EMIT_IMPORT_FROM));
}
void E::import_star() {
    // A star import binds no single name, hence the null one.
    EMIT(vn_emit_bc_import(emit, VN_QSTRnull, VN_EMIT_IMPORT_STAR));
}

#undef EMIT

// ---- Module ----------------------------------------------------------------------------------

Module::Module() {
    vn_emit_common_init(&common_, qstr_from_str("test.py"));
    module_ = scope_new(SCOPE_MODULE, VN_PARSE_NODE_NULL, VN_EMIT_OPT_BYTECODE);
    // add() links each new scope to the last one here, so the list must not start empty.
    scopes_.push_back(module_);
    globals_ = static_cast<vn_obj_dict_t *>(VN_OBJ_TO_PTR(vn_obj_new_dict(4)));
    vn_obj_dict_store(VN_OBJ_FROM_PTR(globals_), VN_OBJ_NEW_QSTR(VN_QSTR___name__), VN_OBJ_NEW_QSTR(qstr_from_str("test")));
}

scope_t *Module::add(scope_t *s, scope_t *parent) {
    // Name resolution goes outward along this link, which is how a nested function finds the
    // variables it closes over.
    s->parent = parent;
    scopes_.back()->next = s;  // the chain keeps every scope reachable for the collector
    scopes_.push_back(s);
    return s;
}

vn_parse_node_t Module::named_node(unsigned rule, const char *name) {
    // Each node has its own allocation, so its address holds when nodes_ grows. The scope keeps
    // that address, so the Module must outlive its use.
    nodes_.emplace_back(new uintptr_t[4]());
    auto *pns = reinterpret_cast<vn_parse_node_struct_t *>(nodes_.back().get());
    pns->source_line = 1;
    // The rule sits in the low 8 bits and the child count above them: rule 5 with one child gives
    // 5 + 256 = 261. A rule of 256 or more would spill into the count.
    pns->kind_num_nodes = rule | (1u << 8);
    pns->nodes[0] = vn_parse_node_new_leaf(VN_PARSE_NODE_ID, qstr_from_str(name));
    return reinterpret_cast<vn_parse_node_t>(pns);
}

scope_t *Module::function(scope_t *parent, const char *name, std::vector<std::string> params, size_t n_defaults) {
    scope_t *s = add(scope_new(SCOPE_FUNCTION, named_node(VN_PN_funcdef, name), VN_EMIT_OPT_BYTECODE), parent);
    // Carried from one parameter to the next, since a plain name after a star is keyword-only in
    // Python.
    bool have_star = false;
    for (const std::string &p : params) {
        const char *msg;
        // Must be tested before the single star, because "**kw" also begins with '*'.
        if (p.rfind("**", 0) == 0) {
            msg = scope_declare_param(s, qstr_from_str(p.c_str() + 2), SCOPE_PARAM_DBL_STAR, &have_star);
        } else if (p == "*") {
            msg = scope_declare_param(s, VN_QSTRnull, SCOPE_PARAM_STAR, &have_star);
        } else if (p[0] == '*') {
            msg = scope_declare_param(s, qstr_from_str(p.c_str() + 1), SCOPE_PARAM_STAR, &have_star);
        } else {
            msg = scope_declare_param(s, qstr_from_str(p.c_str()), SCOPE_PARAM_PLAIN, &have_star);
        }
        VN_FATAL_IF(msg != nullptr);
    }
    // Only the count is stored; the default values are pushed by the body that makes the function.
    // With {"a", "b"} and 1, b has the default.
    s->num_def_pos_args = static_cast<uint16_t>(n_defaults);
    return s;
}

scope_t *Module::class_body(scope_t *parent, const char *name) {
    scope_t *s = add(scope_new(SCOPE_CLASS, named_node(VN_PN_classdef, name), VN_EMIT_OPT_BYTECODE), parent);
    // Recorded before any body runs, so that a method naming __class__ finds it in the enclosing
    // class scope and can close over it.
    scope_find_or_add_id(s, VN_QSTR___class__, ID_INFO_KIND_LOCAL);
    return s;
}

// Call it before build(), whose first pass would otherwise record the name as an ordinary one. A
// refused declaration is fatal.
void Module::declare_global(scope_t *s, const char *name) {
    VN_FATAL_IF(scope_declare_global(s, qstr_from_str(name)) != nullptr);
}

// Only stores the body: whatever it captures by reference must live until build(), and a body
// added after build() is never emitted. exc_stack has to cover the deepest nesting of try and with
// blocks, as nothing here counts them.
void Module::code(scope_t *s, Body body, size_t exc_stack) {
    entries_.push_back({s, std::move(body), exc_stack});
}

void Module::emit_scope(entry &en) {
    emit_t *emit = vn_emit_bc_new(&common_);
    // Labels 0 to 63 are available to one body. try_except() takes 4, so sixteen of them use up
    // the limit.
    vn_emit_bc_set_max_num_labels(emit, 64);
    en.scope->exc_stack_size = static_cast<uint16_t>(en.exc_stack);
    auto pass = [&](pass_kind_t kind) {
        // A fresh E for each pass restarts next_label at 0, so a label has the same number in
        // every pass.
        E e{emit, en.scope, this};
        vn_emit_bc_start_pass(emit, kind, en.scope);
        en.body(e);
        return vn_emit_bc_end_pass(emit);
    };
    pass(VN_PASS_STACK_SIZE);
    pass(VN_PASS_CODE_SIZE);
    // Jumps encode label offsets, which can still move while the code settles, so the pass is
    // repeated until the emitter accepts it. A body therefore runs at least four times: once for
    // names and three times here.
    while (!pass(VN_PASS_EMIT)) {
    }
    vn_emit_bc_free(emit);
}

vn_obj_t Module::build() {
    // Lets a test call build() and then run() without emitting the code twice.
    if (built_) {
        return module_fun_;
    }
    built_ = true;
    // First pass over every scope in creation order (parents before children).
    for (scope_t *s : scopes_) {
        // Goes by scope, not by the order of code() calls. If a test registers f before the top
        // level, the top level is still collected first, and f can then see what its parents bind.
        for (entry &en : entries_) {
            if (en.scope == s) {
                E e{nullptr, s, this};
                en.body(e);
            }
        }
        // Needs the names of the enclosing scopes, which come earlier in the list; a name bound in
        // an enclosing function becomes free here.
        scope_close_over_implicit_globals(s);
    }
    // A separate loop, because a child closing over a name turns its parent's local into a cell.
    // Slots are final only when all scopes have been through the loop above.
    for (scope_t *s : scopes_) {
        scope_compute_slots(s);
    }
    for (entry &en : entries_) {
        emit_scope(en);
    }
    context_ = m_new_obj<vn_module_context_t>();
    context_->module.base.type = &vn_type_module;
    context_->module.globals = globals_;
    // The constants of all scopes gather in common_, so this has to wait until the last one is
    // emitted.
    vn_emit_common_populate_module_context(&common_, context_);
    if (common_.const_obj_len == 0) {
        // The table would point just past its block (at whatever follows it on the heap),
        // which the heap verifier reports; no instruction reads it.
        context_->constants.obj_table = nullptr;
    }
    module_fun_ = vn_make_function_from_proto_fun(module_->raw_code, context_, nullptr);
    return module_fun_;
}

std::string Module::run() {
    vn_obj_t fun = build();
    vn_obj_dict_t *old_globals = vn_globals_get();
    vn_obj_dict_t *old_locals = vn_locals_get();
    // Module code stores its names in the locals dictionary, so this makes them show up in
    // global() afterwards.
    vn_locals_set(globals_);
    // Cleared so that a run that raises does not leave the result of an earlier one.
    result = VN_OBJ_NULL;
    exception = vn_test::catch_exc([&] { result = vn_call_function_0(fun); });
    // Raising skips the normal return path of the called code, so both dictionaries are put back
    // here in either case.
    vn_globals_set(old_globals);
    vn_locals_set(old_locals);
    if (exception != VN_OBJ_NULL) {
        return "raise " + vn_test::exception_line(exception);
    }
    return vn_test::to_string(result);
}

vn_obj_t Module::global(const char *name) const {
    vn_map_elem_t *elem = vn_map_lookup(&globals_->map, VN_OBJ_NEW_QSTR(qstr_from_str(name)), VN_MAP_LOOKUP);
    return elem == nullptr ? VN_OBJ_NULL : elem->value;
}

void Module::set_global(const char *name, vn_obj_t value) {
    vn_obj_dict_store(VN_OBJ_FROM_PTR(globals_), VN_OBJ_NEW_QSTR(qstr_from_str(name)), value);
}

// Writes the repr, then a space: log(1) and log('a') leave "1 'a' ".
static vn_obj_t log_fun(vn_obj_t arg) {
    log += vn_test::to_string(arg);
    log += " ";
    return vn_const_none;
}
static VN_DEFINE_CONST_FUN_OBJ_1(log_obj, log_fun);

void install_log(Module &m) {
    m.set_global("log", VN_OBJ_FROM_PTR(&log_obj));
}

// ---- Test types --------------------------------------------------------------------------------

struct py_iter_t {
    // Must stay the first member, since the interpreter reads the type through a pointer to the
    // start of the object.
    vn_obj_base_t base;
    vn_int_t next;
    vn_int_t limit;
};

static vn_obj_t py_iter_next(vn_obj_t self_in) {
    py_iter_t *self = VN_OBJ_TO_PTR(self_in);
    // With limit 2 the calls give 0, then 1, then raise. next stays at the limit, so further calls
    // raise again; a limit of 0 or less raises at once.
    if (self->next >= self->limit) {
        vn_raise_StopIteration(VN_OBJ_NULL);
    }
    return VN_OBJ_NEW_SMALL_INT(self->next++);
}
static VN_DEFINE_CONST_FUN_OBJ_1(py_iter_next_obj, py_iter_next);
static const vn_rom_map_elem_t py_iter_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___next__), VN_ROM_PTR(&py_iter_next_obj)},
};
static VN_DEFINE_CONST_DICT(py_iter_locals_dict, py_iter_locals_table);
// Filled by init_types() and not a constant, because the number of an interned name is known only
// at run time.
static vn_obj_full_type_t py_iter_type;

vn_obj_t new_py_iterator(vn_int_t n) {
    py_iter_t *o = vn_obj_malloc<py_iter_t>(reinterpret_cast<const vn_obj_type_t *>(&py_iter_type));
    o->next = 0;
    o->limit = n;
    return VN_OBJ_FROM_PTR(o);
}

struct cm_t {
    vn_obj_base_t base;
    bool swallow;
};

static vn_obj_t cm_enter(vn_obj_t self_in) {
    (void)self_in;
    log += "enter ";
    return VN_OBJ_NEW_QSTR(qstr_from_str("ctx"));
}
static VN_DEFINE_CONST_FUN_OBJ_1(cm_enter_obj, cm_enter);

// args[0] is the manager, followed by the exception type, value and traceback. A with block that
// ends normally passes three None, so the log reads "enter exit None None None ".
static vn_obj_t cm_exit(size_t n_args, const vn_obj_t *args) {
    const cm_t *self = VN_OBJ_TO_PTR(args[0]);
    log += "exit";
    for (size_t i = 1; i < n_args; i++) {
        log += " ";
        log += vn_test::to_string(args[i]);
    }
    log += " ";
    // A true result makes the with statement drop the exception; a false one lets it go on.
    return vn_obj_new_bool(self->swallow);
}
static VN_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(cm_exit_obj, 4, 4, cm_exit);
static const vn_rom_map_elem_t cm_locals_table[] = {
    {VN_ROM_QSTR(VN_QSTR___enter__), VN_ROM_PTR(&cm_enter_obj)},
    {VN_ROM_QSTR(VN_QSTR___exit__), VN_ROM_PTR(&cm_exit_obj)},
};
static VN_DEFINE_CONST_DICT(cm_locals_dict, cm_locals_table);
static vn_obj_full_type_t cm_type;

vn_obj_t new_context_manager(bool swallow) {
    cm_t *o = vn_obj_malloc<cm_t>(reinterpret_cast<const vn_obj_type_t *>(&cm_type));
    o->swallow = swallow;
    return VN_OBJ_FROM_PTR(o);
}

void init_types() {
    // Runs before each test, as the interned strings belong to an interpreter instance that is
    // torn down after it. Zeroing first clears the slots of the previous round.
    memset(&py_iter_type, 0, sizeof(py_iter_type));
    py_iter_type.base.type = &vn_type_type;
    py_iter_type.name = static_cast<uint16_t>(qstr_from_str("PyIter"));
    // Slots of one type need different numbers, here 1 and 2. No native next function is set, so
    // iteration has to go through the __next__ method.
    VN_OBJ_TYPE_SET_SLOT(&py_iter_type, iter, vn_identity_getiter, 1);
    VN_OBJ_TYPE_SET_SLOT(&py_iter_type, locals_dict, &py_iter_locals_dict, 2);

    memset(&cm_type, 0, sizeof(cm_type));
    cm_type.base.type = &vn_type_type;
    cm_type.name = static_cast<uint16_t>(qstr_from_str("CM"));
    VN_OBJ_TYPE_SET_SLOT(&cm_type, locals_dict, &cm_locals_dict, 1);
}

}  // namespace vmt
