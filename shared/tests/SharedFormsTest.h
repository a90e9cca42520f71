#pragma once

#include "forms/App.h"
#include "forms/testing/ModalScript.h"

#include <gtest/gtest.h>

// Each test starts with no form loaded and leaves none behind.
class SharedFormsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        forms::unloadAllForms();
        forms::destroyAllForms();
        forms::testing::flushDeferredDeletes();
    }

    forms::testing::ServiceRecorder services;
};
