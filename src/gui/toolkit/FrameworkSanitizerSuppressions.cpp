// Reports of the address sanitizer that concern the framework's own code, not ours, in the
// builds with the sanitizers (each program that links the system's objects carries them).
//
// juce::EdgeTable::intersectWithEdgeTableLine copies the rest of a line into the table's spare
// line with memcpy and takes one element more than the line holds; for a full last line that
// element is the spare line's first, so source and destination overlap by one int. That
// element is never used and the table owns both ranges: the drawing is right. The sanitizer
// stops the program on it, and a fill clipped by a component's opaque children reaches it in
// the running application.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __asan_default_suppressions()
{
    return "interceptor_via_fun:juce::EdgeTable::intersectWithEdgeTableLine\n";
}
#endif
