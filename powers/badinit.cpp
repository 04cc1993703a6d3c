// badinit: thrower's functions as badboom, badboomany and badfine, and a
// merok_init that throws once it has registered them: the load must fail and
// none of them may stay callable.
#define THROWER_PREFIX "bad"
#define THROWER_INIT_FAILS 1
#include "thrower.cpp"
