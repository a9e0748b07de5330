/* An expression tree of a program's own, given back with zelFreeTree: its
 * nodes are the program's type, not ZelCondNode, and each is released by
 * the program's own function, which counts what it gives back in the
 * context it is handed, besides freeing the node and its name. */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <zelCond.h>

struct Expr {
    char *name;        /* owned: "x", "+", ... */
    struct Expr *left; /* owned operands, or NULL */
    struct Expr *right;
};

struct Released {
    long nodes;
    long bytes;
};

static void *allocate(size_t size)
{
    void *block = malloc(size);
    if (!block) {
        fputs("expressions: out of memory\n", stderr);
        exit(1);
    }
    return block;
}

static struct Expr *expr(const char *name, struct Expr *left, struct Expr *right)
{
    struct Expr *made = allocate(sizeof *made);
    made->name = allocate(strlen(name) + 1);
    strcpy(made->name, name);
    made->left = left;
    made->right = right;
    return made;
}

static void releaseExpr(void *node, void *context)
{
    struct Expr *e = node;
    struct Released *released = context;
    released->nodes++;
    released->bytes += (long)(sizeof *e + strlen(e->name) + 1);
    free(e->name);
    free(e);
}

int main(void)
{
    struct Released released = {0, 0};
    /* (a + b) * c, then a sum of a million terms, left-deep, as a parser
     * of generated queries builds it. */
    struct Expr *product =
        expr("*", expr("+", expr("a", NULL, NULL), expr("b", NULL, NULL)), expr("c", NULL, NULL));
    struct Expr *sum = expr("x0", NULL, NULL);
    long i;

    for (i = 1; i < 1000000; i++)
        sum = expr("+", sum, expr("x", NULL, NULL));

    zelFreeTree(product, offsetof(struct Expr, left), offsetof(struct Expr, right), releaseExpr, &released);
    zelFreeTree(sum, offsetof(struct Expr, left), offsetof(struct Expr, right), releaseExpr, &released);
    printf("expressions: zelcond %d.%d.%d released %ld nodes, %ld bytes\n", ZELCOND_VERSION_MAJOR,
           ZELCOND_VERSION_MINOR, ZELCOND_VERSION_PATCH, released.nodes, released.bytes);
    return released.nodes == 5 + 1999999 ? 0 : 1;
}
