// Operations of the account client: account, apps, grants, regions, alert methods, app specs.
