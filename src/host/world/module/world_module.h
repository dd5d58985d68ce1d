// Sending a demo to the world Hall of Fame as a module of its own, which the program loads
// only for --submit: libcurl and the thirty libraries it needs (TLS, Kerberos, LDAP...)
// take a process about 6 ms to load and relocate, which every other run of the program
// has no use for. The module holds the client (world_submit.cpp) and links libcurl; the
// program keeps the report of an answer (world_report.cpp), so that it can say why a demo
// was not sent when the module cannot be loaded.
#pragma once

#include <chrono>
#include <string_view>

#include "host/world/world_submit.h"

inline constexpr char WorldModuleFile[] = "coilrush-world.so";

// What the module exports, by these names: the version it was built with, and the call
// that sends a demo, as SendSubmission does.
inline constexpr char WorldModuleVersionName[] = "coilrush_world_version";
inline constexpr char WorldModuleSubmitName[] = "coilrush_submit_demo";
using WorldModuleSubmit = void(std::string_view serverUrl, std::string_view name,
                               std::string_view demoText, const SubmissionSignature* signature,
                               std::chrono::seconds timeout, SubmitResult& result);
