/*
 * Holds the forms in one function-local static vector, created on first use; all() hands back a
 * reference to that live list, so later adds and removes show through it.
 */
#include "FormRegistry.h"

#include <algorithm>

namespace forms {
namespace {

std::vector<Form*>& registry()
{
    static std::vector<Form*> forms;
    return forms;
}

}  // namespace

void FormRegistry::add(Form* form)
{
    registry().push_back(form);
}

void FormRegistry::remove(Form* form)
{
    auto& forms = registry();
    forms.erase(std::remove(forms.begin(), forms.end(), form), forms.end());
}

const std::vector<Form*>& FormRegistry::all()
{
    return registry();
}

}  // namespace forms
