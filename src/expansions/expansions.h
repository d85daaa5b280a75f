#pragma once
// The expansions on the machine: the CH376 storage chip and the Twilighte board, built at
// machine set-up from `ch376_enabled` and `twilighte_enabled`, switched by the menus, and
// reached by the memory handlers through `Machine::ch376` and `Machine::twilighte`.
struct Machine;

// Machine set-up: the board is loaded while `twilighte_enabled` is set (which then enables the
// CH376; a board that cannot be loaded clears the flag), then the CH376 is created while
// `ch376_enabled` is set. Anything built before is dropped first.
void expansions_setup(Machine* m);
// Machine teardown: the CH376's files are closed, both are dropped.
void expansions_free(Machine* m);
// The menu toggles. Switching the board on loads it (and enables the CH376 on success);
// switching the CH376 on creates it. Each returns the flag as it ends up.
int expansions_set_ch376(Machine* m, int on);
int expansions_set_twilighte(Machine* m, int on);
