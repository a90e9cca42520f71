#pragma once

#include <vector>

namespace forms {

class Form;

// Every form object of the program, in creation order (the Forms collection).
class FormRegistry {
public:
    static void add(Form* form);
    static void remove(Form* form);
    static const std::vector<Form*>& all();
};

}  // namespace forms
