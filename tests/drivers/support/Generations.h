/*
 * Splits the comma-separated DRIVER_GENERATIONS build macro once, at static initialization, into
 * the list of names the tests loop over.
 */
#pragma once
// The driver generations of the build ("vostri,pellan,...").
#include <sstream>
#include <string>
#include <vector>

inline const std::vector<std::string> kGenerations = [] {
    std::vector<std::string> generations;
    std::istringstream list(DRIVER_GENERATIONS);
    for (std::string generation; std::getline(list, generation, ',');)
        generations.push_back(generation);
    return generations;
}();
