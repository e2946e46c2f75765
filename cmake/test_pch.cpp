// Compiles the test programs' precompiled headers (see korvan_test_common in Korvan.cmake).
