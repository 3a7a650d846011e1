// Under AddressSanitizer a request for more memory than any machine has must
// fail as it does in a normal build (new(nothrow) gives null), so that the
// out-of-memory answer of the decoder can be tested; without this the
// sanitizer ends the program. An unused function in other builds.
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
