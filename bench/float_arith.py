# Float arithmetic: a Mandelbrot count and a numeric integration.
def mandel(w, h, limit):
    count = 0
    for y in range(h):
        ci = 2.0 * y / h - 1.0
        for x in range(w):
            cr = 3.0 * x / w - 2.0
            zr = zi = 0.0
            n = 0
            while n < limit and zr * zr + zi * zi < 4.0:
                zr, zi = zr * zr - zi * zi + cr, 2.0 * zr * zi + ci
                n += 1
            count += n == limit
    return count


def integrate(steps):
    s = 0.0
    dx = 1.0 / steps
    for i in range(steps):
        x = (i + 0.5) * dx
        s += 4.0 / (1.0 + x * x)
    return s * dx


print(mandel(60, 40, 200), round(integrate(200000), 3))
