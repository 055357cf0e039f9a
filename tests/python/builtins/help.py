# help(): the welcome text, and what an object is and what its module, class or type holds.
help()


class Pet(str):
    legs = 4


help(Pet)
help(Pet("rex"))
import __future__
help(__future__)
