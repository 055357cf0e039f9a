// Scopes built by hand the way the compiler's first pass builds them, and their identifier
// records as text.
//
//     ScopeBuilder b;
//     scope_t *f = b.function(b.module(), "f");
//     b.store(f, "x");
//     b.end_first_pass(f);          // after each scope, in creation order
//     b.compute_slots();            // once every first pass is done
//     describe(f)  ->  "f: pos 0 kwonly 0 locals 1 | x LOCAL@0"
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "py/parse.h"
#include "py/qstr.h"
#include "py/scope.h"

namespace scope_test {

// The text of one scope: counts, then every identifier as NAME KIND[@slot][+param|+star|+dblstar].
std::string describe(const scope_t *scope);

class ScopeBuilder {
  public:
    scope_t *module();
    scope_t *function(scope_t *parent, const char *name);
    scope_t *class_(scope_t *parent, const char *name);
    scope_t *scope(scope_t *parent, scope_kind_t kind);  // lambda or comprehension

    void load(scope_t *s, const char *name);
    void store(scope_t *s, const char *name);
    // Returns the error message or "" (have_star is kept per scope).
    std::string param(scope_t *s, const char *name, scope_param_kind_t kind = SCOPE_PARAM_PLAIN);
    std::string global(scope_t *s, const char *name);
    std::string nonlocal(scope_t *s, const char *name);
    void end_first_pass(scope_t *s);
    void compute_slots();

    const std::vector<scope_t *> &scopes() const {
        return scopes_;
    }

  private:
    scope_t *add(scope_t *s, scope_t *parent);
    vn_parse_node_t named_node(unsigned rule, const char *name);

    std::vector<scope_t *> scopes_;
    std::vector<bool> have_star_;
    std::vector<std::unique_ptr<uintptr_t[]>> nodes_;
};

}  // namespace scope_test
