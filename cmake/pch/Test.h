// Precompiled into every test program: GoogleTest and GoogleMock, and the Qt headers when the
// program builds with Qt.
#pragma once
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#if __has_include(<QObject>)
#include "Qt.h"
#endif
