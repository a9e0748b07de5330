/* Nodes from an arena, given back with zelFreeTree: the release function
 * frees only what a node owns (its label), never the node, and the arena
 * goes as a whole once the tree is released.  The links point at a hook
 * inside each node, as intrusive containers have them. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelCond.h>

struct Hook {
    struct Hook *left;
    struct Hook *right;
};

struct Rule {
    unsigned id;
    struct Hook links; /* what the tree's links point at */
    char *label;       /* owned, from malloc */
};

struct Arena {
    struct Rule *rules;
    size_t used, capacity;
};

static struct Rule *ruleOf(struct Hook *hook)
{
    return (struct Rule *)((char *)hook - offsetof(struct Rule, links));
}

static struct Hook *rule(struct Arena *arena, const char *label, struct Hook *left, struct Hook *right)
{
    struct Rule *made = &arena->rules[arena->used];
    made->id = (unsigned)arena->used++;
    made->label = malloc(strlen(label) + 1);
    if (!made->label)
        exit(1);
    strcpy(made->label, label);
    made->links.left = left;
    made->links.right = right;
    return &made->links;
}

static void releaseRule(void *node, void *context)
{
    struct Rule *r = ruleOf(node);
    size_t *labels = context;
    free(r->label);
    r->label = NULL;
    (*labels)++;
}

int main(void)
{
    struct Arena arena = {NULL, 0, 100000};
    struct Hook *root = NULL;
    size_t labels = 0;
    unsigned i;

    arena.rules = calloc(arena.capacity, sizeof *arena.rules);
    if (!arena.rules)
        return 1;
    /* A rule chain of a hundred thousand, each rule with a leaf beside it. */
    root = rule(&arena, "start", NULL, NULL);
    for (i = 1; 2 * i < arena.capacity; i++)
        root = rule(&arena, "and", root, rule(&arena, "test", NULL, NULL));

    zelFreeTree(root, offsetof(struct Hook, left), offsetof(struct Hook, right), releaseRule, &labels);
    printf("arena: zelcond %d.%d.%d released %zu labels of %zu rules; the arena goes as a whole\n",
           ZELCOND_VERSION_MAJOR, ZELCOND_VERSION_MINOR, ZELCOND_VERSION_PATCH, labels, arena.used);
    free(arena.rules);
    return labels == arena.used ? 0 : 1;
}
