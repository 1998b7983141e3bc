// A library of the same name as the real one, planted where a search by name
// would find it: the loader tests check that it never runs unless asked for.
// Its load announces itself, and its filter answers with one recognisable byte.
#include <cstdio>

#include "Pelsamorvique.h"

namespace {
[[gnu::constructor]] void announce() {
    std::fputs("PLANTED LIBRARY LOADED\n", stderr);
    std::fflush(stderr);
}
}  // namespace

JNIEXPORT jbyteArray JNICALL Java_Pelsamorvique_filterImage(JNIEnv* env, jclass, jbyteArray) {
    const jbyte planted[] = {99};
    jbyteArray result = env->NewByteArray(1);
    if (result != nullptr) env->SetByteArrayRegion(result, 0, 1, planted);
    return result;
}
