from fakelive import world


def get_application():
    return world.current().application()
